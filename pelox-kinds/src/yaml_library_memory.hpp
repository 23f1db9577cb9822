// The memory libfyaml holds while it reads, counted as it allocates it.
//
// The library is linked from a copy of its archive in which its calls to
// malloc, calloc, realloc, free, strdup and asprintf are renamed to the
// functions of this module (see the root CMakeLists.txt). While a
// YamlLibraryMemory is alive on a thread, every block the library allocates
// on that thread is counted, with its bookkeeping, until it is freed. Once
// the cap is enforced, an allocation that would take the library past it
// fails: the library reports the failure and stops reading. The blocks the
// library still has when the YamlLibraryMemory ends are freed then (on some
// faults it loses track of one).
#pragma once

#include <cstddef>
#include <functional>

namespace pelox {

class YamlLibraryMemory {
public:
    explicit YamlLibraryMemory(std::size_t cap);
    ~YamlLibraryMemory();
    YamlLibraryMemory(const YamlLibraryMemory&) = delete;
    YamlLibraryMemory& operator=(const YamlLibraryMemory&) = delete;

    // From now on an allocation past the cap fails. Before, the parser is
    // set up: libfyaml 0.7.12 does not check every allocation it makes
    // there, and what it takes there is small and the same for every text.
    void enforce_cap() { enforced_ = true; }

    // Whether an allocation failed for the cap: what the library read from
    // then on cannot be trusted, even when it went on.
    bool refused() const { return refused_; }
    std::size_t held() const { return held_; }
    std::size_t peak() const { return peak_; }

    // What the library's renamed malloc, free and realloc do (see the
    // .cpp): each block carries a header of kHeaderBytes, counted with it,
    // that names the YamlLibraryMemory counting it (none when no
    // YamlLibraryMemory was alive on the thread) and its size.
    static constexpr std::size_t kHeaderBytes = 32;
    static void* allocate(std::size_t size);
    static void release(void* data);
    static void* resize(void* data, std::size_t size);

private:
    struct alignas(16) Block {
        Block* prev;
        Block* next;
        YamlLibraryMemory* owner;
        std::size_t size;  // what the library asked for
    };
    static_assert(sizeof(Block) == kHeaderBytes);

    bool admits(std::size_t more);
    void link(Block* block);
    void unlink(Block* block);

    std::size_t cap_;
    bool enforced_ = false;
    bool refused_ = false;
    std::size_t held_ = 0;
    std::size_t peak_ = 0;
    Block blocks_{};  // the list of the blocks the library holds, around this one
    YamlLibraryMemory* outer_;
};

// For tests: while one is alive on a thread, the allocations of the library
// under an enforced cap on that thread are numbered from 0, and those that
// `fails` picks fail as if they passed the cap.
class YamlLibraryAllocationFaults {
public:
    explicit YamlLibraryAllocationFaults(std::function<bool(std::size_t index)> fails);
    ~YamlLibraryAllocationFaults();
    YamlLibraryAllocationFaults(const YamlLibraryAllocationFaults&) = delete;
    YamlLibraryAllocationFaults& operator=(const YamlLibraryAllocationFaults&) = delete;

    bool next_fails() { return fails_(next_++); }

private:
    std::function<bool(std::size_t)> fails_;
    std::size_t next_ = 0;
    YamlLibraryAllocationFaults* outer_;
};

}  // namespace pelox
