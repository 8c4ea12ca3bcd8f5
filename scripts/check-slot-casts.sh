#!/usr/bin/env bash
# Objects, worlds and scripts keep addresses in 32-bit words only through the
# helpers of platform/sys/address32.h (sys::ToU32, sys::FromU32, sys::Ptr32).
# This check lists, in src/world and src/script, every cast to an integer type
# and every use of the pointer-sized integer types (what any other conversion
# between pointers and integers needs), and exits 1 when it finds one.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
pattern='u?intptr_t|reinterpret_cast<[[:space:]]*(const[[:space:]]+)?(std::)?(u8|u16|u32|u64|i8|i16|i32|i64|size_t|ptrdiff_t|(unsigned[[:space:]]+)?(int|long|char))[[:space:]]*>'
if grep -rnE "$pattern" src/world src/script --include='*.h' --include='*.cpp'; then
  echo "check-slot-casts: convert pointers and 32-bit words with sys::ToU32 / sys::FromU32 / sys::Ptr32 only" >&2
  exit 1
fi
