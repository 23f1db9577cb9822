#include "fake_portal.hpp"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace pelox::testing {

namespace {

bool iequals(const std::string& a, const std::string& b) {
    // Sizes are compared first. Each char is cast to unsigned char before tolower, because a
    // negative char would be undefined behaviour there.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// A route answers either from `sequence` or, when `handler` is set, from the handler alone. `next`
// counts the answers already taken from the sequence.
struct Route {
    std::vector<CannedAnswer> sequence;
    std::size_t next = 0;
    FakePortal::Handler handler;
};

// The port of an IPv4 socket address, or -1.
int port_of(const sockaddr_in& address, socklen_t length) {
    // A socket that is not IPv4 has a different family or length and gets -1, which never equals a
    // real port.
    return length == sizeof address && address.sin_family == AF_INET ? ntohs(address.sin_port) : -1;
}

// This process's socket of the connection from `peer_port` to `local_port`
// on 127.0.0.1, or -1. The server library does not hand out its sockets;
// the one whose request is being answered stays open while it is looked up.
int connection_socket(int local_port, int peer_port) {
    DIR* fds = ::opendir("/proc/self/fd");
    if (fds == nullptr) return -1;
    int found = -1;
    while (const dirent* entry = ::readdir(fds)) {
        // Skips "." and ".." and any other entry that does not start with a digit.
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
        const int fd = std::atoi(entry->d_name);
        sockaddr_in local{};
        sockaddr_in peer{};
        socklen_t local_length = sizeof local;
        socklen_t peer_length = sizeof peer;
        // getsockname fails on descriptors that are not sockets, so those are passed over.
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_length) != 0 ||
            port_of(local, local_length) != local_port) {
            continue;
        }
        // The listening socket shares `local_port` but has no peer, so getpeername fails and it is
        // never taken for the connection.
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_length) == 0 &&
            port_of(peer, peer_length) == peer_port) {
            found = fd;
            break;
        }
    }
    ::closedir(fds);
    return found;
}

// Writes `bytes` on the connection of `request` and closes it. Its socket
// number then stands for /dev/null, so that the server library's own answer
// goes nowhere and its next read ends the connection.
void close_connection_after(const httplib::Request& request, const std::string& bytes) {
    const int fd = connection_socket(request.local_port, request.remote_port);
    if (fd < 0) {
        ADD_FAILURE() << "the fake portal cannot find the connection of " << request.method << " " << request.target;
        return;
    }
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL keeps a client that has already gone from raising SIGPIPE. Partial sends
        // loop on the rest, and an error stops sending but still closes.
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    ::shutdown(fd, SHUT_RDWR);
    // dup2 keeps the descriptor number taken, so no new connection can be given it before the
    // library closes it. If /dev/null cannot be opened, the number stays on the shut-down socket.
    const int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null_fd >= 0) {
        ::dup2(null_fd, fd);
        ::close(null_fd);
    }
}

}  // namespace

// Scans the headers in the order they came and returns the first match.
std::optional<std::string> RecordedRequest::header(const std::string& name) const {
    for (const auto& [key, value] : headers) {
        if (iequals(key, name)) return value;
    }
    return std::nullopt;
}

CannedAnswer CannedAnswer::json(const nlohmann::json& value, int status) {
    CannedAnswer answer;
    answer.status = status;
    // dump() gives compact JSON, and content_type keeps its application/json default.
    answer.body = value.dump();
    return answer;
}

CannedAnswer CannedAnswer::text(std::string body, int status, std::string content_type) {
    CannedAnswer answer;
    answer.status = status;
    answer.body = std::move(body);
    answer.content_type = std::move(content_type);
    return answer;
}

CannedAnswer CannedAnswer::empty(int status) {
    CannedAnswer answer;
    answer.status = status;
    // With both body and content_type empty, handle sets no content, so only the status goes out.
    answer.content_type.clear();
    return answer;
}

CannedAnswer CannedAnswer::closed_after(std::string bytes) {
    CannedAnswer answer;
    // Only this field is set. handle returns before status, headers or body would be used.
    answer.raw_then_close = std::move(bytes);
    return answer;
}

struct FakePortal::State {
    httplib::Server server;
    std::thread thread;
    int port = -1;

    mutable std::mutex mutex;
    std::condition_variable stopping_cv;
    bool stopping = false;
    std::map<std::pair<std::string, std::string>, Route> routes;
    std::vector<RecordedRequest> requests;
    int active = 0;
    int max_active = 0;
    // A kept-alive connection keeps the same client port, so all of its requests add one entry.
    // connection_count is the size of this set.
    std::set<std::pair<std::string, int>> peers;  // one per connection the requests came on

    bool stopped() const {
        std::lock_guard<std::mutex> lock(mutex);
        return stopping;
    }

    CannedAnswer answer_for(const RecordedRequest& request) {
        Handler handler;
        {
            std::lock_guard<std::mutex> lock(mutex);
            auto it = routes.find({request.method, request.path});
            if (it == routes.end()) {
                return CannedAnswer::json({{"message", "no route for " + request.method + " " + request.path}}, 404);
            }
            Route& route = it->second;
            if (!route.handler) {
                // `sequence` is never empty, because on() puts a 204 in an empty one. With two
                // answers, the first request gets [0] and the second [1], and the third gets
                // [min(2,1)] = [1] again, so the last answer repeats.
                const CannedAnswer& answer = route.sequence[std::min(route.next, route.sequence.size() - 1)];
                ++route.next;
                return answer;
            }
            // The handler is copied out and called after the lock is released. A slow handler
            // therefore does not block other requests, and a handler can call the portal's own
            // locking methods.
            handler = route.handler;
        }
        return handler(request);
    }

    void handle(const httplib::Request& req, httplib::Response& res) {
        RecordedRequest request;
        request.method = req.method;
        request.target = req.target;
        auto question = req.target.find('?');
        // With no "?", find gives npos and substr takes the whole target.
        request.path = req.target.substr(0, question);
        if (question != std::string::npos) request.query = req.target.substr(question + 1);
        for (const auto& [name, value] : req.headers) {
            // httplib adds these itself; they were not sent by the client.
            if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT") {
                continue;
            }
            request.headers.emplace_back(name, value);
        }
        request.body = req.body;
        {
            std::lock_guard<std::mutex> lock(mutex);
            // The request is recorded before it is answered, so a request whose connection is then
            // cut is still counted.
            requests.push_back(request);
            peers.emplace(req.remote_addr, req.remote_port);
            ++active;
            max_active = std::max(max_active, active);
        }
        CannedAnswer answer = answer_for(request);
        if (answer.delay.count() > 0) {
            std::unique_lock<std::mutex> lock(mutex);
            // The predicate ends the wait early once the destructor sets `stopping`, and it also
            // covers spurious wakeups.
            stopping_cv.wait_for(lock, answer.delay, [this] { return stopping; });
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            // `active` drops before the answer is written, so max_concurrent measures overlap
            // while answers are chosen and delayed, not while they are sent.
            --active;
        }
        if (answer.raw_then_close) {
            close_connection_after(req, *answer.raw_then_close);
            return;
        }
        res.status = answer.status;
        for (const auto& [name, value] : answer.headers) res.set_header(name, value);
        const std::string content_type = answer.content_type.empty() ? "application/json" : answer.content_type;
        if (answer.stream && answer.stream_length) {
            // `offset` is the number of bytes sent so far and `length` is what remains of the
            // announced size. A piece is cut to `length`, so no more than the announced bytes go
            // out. An empty piece returns false and aborts the answer.
            res.set_content_provider(*answer.stream_length, content_type,
                                     [stream = answer.stream, state = this](std::size_t offset, std::size_t length,
                                                                            httplib::DataSink& sink) {
                                         // Checking stopped() lets server.stop() in the destructor
                                         // end an endless stream rather than wait on it.
                                         if (state->stopped()) return false;
                                         std::string piece = stream(offset);
                                         if (piece.empty()) return false;
                                         return sink.write(piece.data(), std::min(piece.size(), length));
                                     });
        } else if (answer.stream) {
            res.set_chunked_content_provider(
                content_type, [stream = answer.stream, state = this](std::size_t sent, httplib::DataSink& sink) {
                    if (state->stopped()) return false;
                    std::string chunk = stream(sent);
                    if (chunk.empty()) {
                        // An empty chunk ends the chunked body normally.
                        sink.done();
                        return true;
                    }
                    return sink.write(chunk.data(), chunk.size());
                });
        } else if (answer.drop_connection) {
            // The announced length is larger than anything sent: a body "{}" announces 66 bytes.
            // The provider fails at once, so the headers go out and the body never arrives.
            res.set_content_provider(answer.body.size() + 64, content_type,
                                     [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
        } else if (!answer.body.empty() || !answer.content_type.empty()) {
            res.set_content(answer.body, answer.content_type);
        }
    }
};

FakePortal::FakePortal() : state_(std::make_shared<State>()) {
    State* state = state_.get();
    // Enough threads for the bindings of many targets, which are read all at once.
    state->server.new_task_queue = [] { return new httplib::ThreadPool(128); };
    // Answers go out at once, as a real server's would, not after a delayed ACK.
    state->server.set_tcp_nodelay(true);
    // A client that a busy machine keeps from reading or writing for a few
    // seconds is still served (the library's own limits are 5 seconds).
    state->server.set_read_timeout(std::chrono::minutes(5));
    state->server.set_write_timeout(std::chrono::minutes(5));
    // A connection serves as many requests as the client sends on it, so
    // that the connections counted are the client's own choice.
    state->server.set_keep_alive_max_count(std::numeric_limits<std::size_t>::max());
    // The handler captures a raw State pointer. The destructor joins the server thread before
    // state_ can be released.
    auto handler = [state](const httplib::Request& req, httplib::Response& res) { state->handle(req, res); };
    state->server.Get(".*", handler);
    state->server.Post(".*", handler);
    state->server.Put(".*", handler);
    state->server.Patch(".*", handler);
    state->server.Delete(".*", handler);
    state->server.Options(".*", handler);
    int listening_socket = -1;
    // Called for the listening socket at bind time; the socket is kept so that its backlog can be
    // raised below.
    state->server.set_socket_options([&listening_socket](socket_t sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
        listening_socket = sock;
    });
    // bind_to_any_port picks an ephemeral port. On failure no thread starts, and the destructor's
    // joinable() check covers that case.
    state->port = state->server.bind_to_any_port("127.0.0.1");
    if (state->port <= 0) {
        ADD_FAILURE() << "the fake portal cannot listen on 127.0.0.1";
        return;
    }
    // The library listens with a queue of 5; connections opened together
    // beyond that would wait a second for a SYN retransmit.
    if (listening_socket >= 0) ::listen(listening_socket, 128);
    state->thread = std::thread([state] { state->server.listen_after_bind(); });
    // Wait until it accepts connections.
    for (int i = 0; i < 500 && !state->server.is_running(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Setting `stopping` under the lock, then notifying, then stopping the server wakes delayed
// handlers and streams before join waits for them.
FakePortal::~FakePortal() {
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->stopping = true;
    }
    state_->stopping_cv.notify_all();
    state_->server.stop();
    if (state_->thread.joinable()) state_->thread.join();
}

int FakePortal::port() const { return state_->port; }

std::string FakePortal::url() const { return "http://127.0.0.1:" + std::to_string(state_->port); }

void FakePortal::on(const std::string& method, const std::string& path, CannedAnswer answer) {
    on(method, path, std::vector<CannedAnswer>{std::move(answer)});
}

void FakePortal::on(const std::string& method, const std::string& path, std::vector<CannedAnswer> sequence) {
    // An empty sequence would make size() - 1 wrap around in answer_for.
    if (sequence.empty()) sequence.push_back(CannedAnswer::empty(204));
    std::lock_guard<std::mutex> lock(state_->mutex);
    // Replacing a route starts its sequence again from the first answer.
    state_->routes[{method, path}] = Route{std::move(sequence), 0, nullptr};
}

void FakePortal::on(const std::string& method, const std::string& path, Handler handler) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->routes[{method, path}] = Route{{}, 0, std::move(handler)};
}

void FakePortal::on_json(const std::string& method, const std::string& path, const nlohmann::json& value, int status) {
    on(method, path, CannedAnswer::json(value, status));
}

std::vector<RecordedRequest> FakePortal::requests() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    // Returns a copy, so callers can go through it without holding the lock.
    return state_->requests;
}

std::vector<std::string> FakePortal::sent() const {
    std::vector<std::string> out;
    for (const auto& request : requests()) out.push_back(request.method + " " + request.target);
    return out;
}

// Every method except GET counts, OPTIONS included.
std::vector<std::string> FakePortal::writes() const {
    std::vector<std::string> out;
    for (const auto& request : requests()) {
        if (request.method != "GET") out.push_back(request.method + " " + request.target);
    }
    return out;
}

// Matches on the path without the query, as recorded.
std::vector<RecordedRequest> FakePortal::requests_to(const std::string& method, const std::string& path) const {
    std::vector<RecordedRequest> out;
    for (auto& request : requests()) {
        if (request.method == method && request.path == path) out.push_back(request);
    }
    return out;
}

std::size_t FakePortal::request_count() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->requests.size();
}

// Routes and their sequence positions stay as they are. `active` is left alone because requests
// still in flight will decrement it.
void FakePortal::clear_requests() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->requests.clear();
    state_->max_active = 0;
    state_->peers.clear();
}

std::size_t FakePortal::connection_count() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->peers.size();
}

int FakePortal::max_concurrent() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->max_active;
}

// Unlike clear_requests, this also drops every route, so later requests get the no-route 404.
void FakePortal::reset() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->routes.clear();
    state_->requests.clear();
    state_->max_active = 0;
    state_->peers.clear();
}

// Binding to port 0 lets the kernel choose a free port, which is read back and then released. If
// the socket or bind fails, it returns 1.
int unused_local_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return 1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    int port = 1;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        socklen_t length = sizeof address;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) port = ntohs(address.sin_port);
    }
    ::close(fd);
    return port;
}

}  // namespace pelox::testing
