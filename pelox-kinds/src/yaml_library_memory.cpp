/*
 * Counts the library's allocations on each thread: every block carries a header with its size,
 * owner and list links before its data, and is linked into the innermost live YamlLibraryMemory,
 * which tracks held and peak bytes against a cap when enforced and frees whatever is still linked
 * when destroyed. YamlLibraryAllocationFaults installs a predicate that admits asks, so chosen
 * allocations fail. The extern "C" functions route the library's allocation calls through
 * allocate, release and resize. Both types must be created and destroyed in nested order on a
 * thread, since each destructor restores the one it replaced.
 */
#include "yaml_library_memory.hpp"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace pelox {
namespace {

// The innermost memory on this thread; while null, blocks are allocated uncounted and with no
// owner.
thread_local YamlLibraryMemory* current_memory = nullptr;
thread_local YamlLibraryAllocationFaults* current_faults = nullptr;

constexpr std::size_t kHeaderBytes = YamlLibraryMemory::kHeaderBytes;
static_assert(kHeaderBytes % alignof(std::max_align_t) == 0, "a block's data keeps malloc's alignment");

// Keeps kHeaderBytes + size from wrapping around in the size passed to malloc or realloc.
bool too_large(std::size_t size) { return size > std::numeric_limits<std::size_t>::max() - kHeaderBytes; }

}  // namespace

YamlLibraryMemory::YamlLibraryMemory(std::size_t cap) : cap_(cap), outer_(current_memory) {
    // blocks_ is the sentinel of a circular list, which is empty when it points to itself.
    blocks_.prev = blocks_.next = &blocks_;
    current_memory = this;
}

YamlLibraryMemory::~YamlLibraryMemory() {
    // Frees every block the library left allocated, so none outlives this scope.
    while (blocks_.next != &blocks_) {
        Block* block = blocks_.next;
        unlink(block);
        std::free(block);
    }
    current_memory = outer_;
}

bool YamlLibraryMemory::admits(std::size_t more) {
    if (!enforced_) return true;
    // Written so that nothing can overflow: with cap 100, held 90 and more 20, the test is 90 <=
    // 80, which fails.
    const bool fits = more <= cap_ && held_ <= cap_ - more;
    // The fault predicate is asked on every enforced request, whether or not the request fits.
    const bool injected = current_faults != nullptr && current_faults->next_fails();
    if (fits && !injected) return true;
    refused_ = true;
    return false;
}

void YamlLibraryMemory::link(Block* block) {
    block->owner = this;
    block->prev = &blocks_;
    block->next = blocks_.next;
    blocks_.next->prev = block;
    blocks_.next = block;
    held_ += kHeaderBytes + block->size;
    if (held_ > peak_) peak_ = held_;
}

void YamlLibraryMemory::unlink(Block* block) {
    block->prev->next = block->next;
    block->next->prev = block->prev;
    held_ -= kHeaderBytes + block->size;
}

void* YamlLibraryMemory::allocate(std::size_t size) {
    if (too_large(size)) return nullptr;
    YamlLibraryMemory* memory = current_memory;
    if (memory != nullptr && !memory->admits(kHeaderBytes + size)) return nullptr;
    auto* block = static_cast<Block*>(std::malloc(kHeaderBytes + size));
    if (block == nullptr) return nullptr;
    block->size = size;
    if (memory != nullptr) {
        memory->link(block);
    } else {
        block->owner = nullptr;
    }
    // The caller gets the address just past the header.
    return block + 1;
}

void YamlLibraryMemory::release(void* data) {
    if (data == nullptr) return;
    Block* block = static_cast<Block*>(data) - 1;
    // Ownerless blocks came from a time with no current memory and are freed without counting.
    if (block->owner != nullptr) block->owner->unlink(block);
    std::free(block);
}

// As the C library's: a null block is allocated, a size of 0 frees it, and
// a block that cannot grow is left as it was. The block stays with the
// YamlLibraryMemory that counts it.
void* YamlLibraryMemory::resize(void* data, std::size_t size) {
    if (data == nullptr) return allocate(size);
    if (size == 0) {
        release(data);
        return nullptr;
    }
    if (too_large(size)) return nullptr;
    Block* block = static_cast<Block*>(data) - 1;
    YamlLibraryMemory* owner = block->owner;
    // Only growth is checked against the cap; shrinking is always admitted.
    if (owner != nullptr && size > block->size && !owner->admits(size - block->size)) return nullptr;
    // Unlinked first because realloc may move the block, and the neighbours must then point at its
    // new address; on failure the old block is still valid and is linked back.
    if (owner != nullptr) owner->unlink(block);
    auto* moved = static_cast<Block*>(std::realloc(block, kHeaderBytes + size));
    if (moved == nullptr) {
        if (owner != nullptr) owner->link(block);
        return nullptr;
    }
    moved->size = size;
    if (owner != nullptr) owner->link(moved);
    return moved + 1;
}

YamlLibraryAllocationFaults::YamlLibraryAllocationFaults(std::function<bool(std::size_t)> fails)
    : fails_(std::move(fails)), outer_(current_faults) {
    current_faults = this;
}

YamlLibraryAllocationFaults::~YamlLibraryAllocationFaults() { current_faults = outer_; }

}  // namespace pelox

// What the library calls instead of the C library's allocation functions.
extern "C" {

void* pelox_fyaml_malloc(std::size_t size) { return pelox::YamlLibraryMemory::allocate(size); }

void pelox_fyaml_free(void* data) { pelox::YamlLibraryMemory::release(data); }

void* pelox_fyaml_realloc(void* data, std::size_t size) { return pelox::YamlLibraryMemory::resize(data, size); }

void* pelox_fyaml_calloc(std::size_t count, std::size_t size) {
    // Rejects a count whose product with size would wrap, such as a count above SIZE_MAX / size.
    if (size != 0 && count > std::numeric_limits<std::size_t>::max() / size) return nullptr;
    void* data = pelox_fyaml_malloc(count * size);
    if (data != nullptr) std::memset(data, 0, count * size);
    return data;
}

char* pelox_fyaml_strdup(const char* text) {
    const std::size_t size = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(pelox_fyaml_malloc(size));
    if (copy != nullptr) std::memcpy(copy, text, size);
    return copy;
}

// The library's asprintf calls are the fortified ones; the flag asks for
// checks that formatting into a buffer of the measured size never needs.
int pelox_fyaml_vasprintf_chk(char** out, int, const char* format, va_list args) {
    *out = nullptr;
    va_list again;
    va_copy(again, args);
    // This pass only measures and uses up args, so the second pass formats from the copy.
    const int length = std::vsnprintf(nullptr, 0, format, args);
    char* text = length < 0 ? nullptr : static_cast<char*>(pelox_fyaml_malloc(static_cast<std::size_t>(length) + 1));
    if (text != nullptr) std::vsnprintf(text, static_cast<std::size_t>(length) + 1, format, again);
    va_end(again);
    if (text == nullptr) return -1;
    *out = text;
    return length;
}

int pelox_fyaml_asprintf_chk(char** out, int flag, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int length = pelox_fyaml_vasprintf_chk(out, flag, format, args);
    va_end(args);
    return length;
}

}  // extern "C"
