// Checksums and hashes: the standard CRC-32, CRC tables for other
// polynomials, and two non-cryptographic hashes for hash tables. All are
// pure functions of their input.
#pragma once

#include <cstddef>

#include "platform/sys/types.h"

namespace Wisp {

// The reflected CRC-32 table of the polynomial 0x04C11DB7 (entry i: the CRC
// of byte i), followed by three tables for folding four bytes per step:
// table k gives the CRC of a byte followed by k zero bytes.
extern const u32 (&Crc32Table)[4][256];

// The CRC-32 of zlib and PNG (initial value 0xFFFFFFFF, reflected, final
// complement) over length bytes; 0 for no bytes. The engine's base services
// use the same implementation (platform/sys/crc32.h).
u32 Crc32(const void* data, std::size_t length);
// The same over the bytes of a zero-terminated text, without the terminator.
u32 Crc32String(const char* text);
// The same algorithm one byte per step with a caller's table.
u32 Crc32WithTable(const void* data, std::size_t length, const u32* table);
// Fills table (256 words) for a polynomial written with its highest power
// first (0x04C11DB7 gives Crc32Table[0]).
void BuildCrc32Table(u32 polynomial, u32* table);

// The lookup2 table hash with initial value 0: 12-byte blocks as three
// little-endian words mixed into a, b and c; the length and the last 0 to
// 11 bytes go into c, b and a before a final mix.
u32 LookupHash2(const void* data, std::size_t length);

// SuperFastHash in its first published form (16-bit halves per 4 bytes, a
// five-step final mix).
u32 SuperFastHash(const void* data, std::size_t length);

}  // namespace Wisp
