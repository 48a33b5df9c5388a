#pragma once

#include <cstddef>

namespace brindle::keys {

// Asks the kernel to back a large buffer that is about to be filled with huge pages
// rather than small ones. Each fresh page costs a fault, and in a virtual machine a dear
// one: a result of a few hundred MiB filled a small page at a time cost several times the
// work of filling it, and the allocator hands out such sizes fresh on every call. Buffers
// below LargeBuffer are left alone: the allocator recycles those from call to call. Does
// nothing where the system has no huge pages.
inline constexpr std::size_t LargeBuffer = std::size_t(32) << 20;
void adviseHugePages(void *data, std::size_t bytes);

} // namespace brindle::keys
