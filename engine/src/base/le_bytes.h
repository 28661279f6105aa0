// Little-endian integers inside the engine's byte layouts: the shared
// helpers under the engine's own names.
#pragma once

#include "ks_formats/le_bytes.h"

namespace qvl {

inline constexpr auto& get_le16 = ksfmt::GetLe16;
inline constexpr auto& get_le32 = ksfmt::GetLe32;
inline constexpr auto& get_le64 = ksfmt::GetLe64;
inline constexpr auto& put_le16 = ksfmt::PutLe16;
inline constexpr auto& put_le32 = ksfmt::PutLe32;
inline constexpr auto& put_le64 = ksfmt::PutLe64;

}  // namespace qvl
