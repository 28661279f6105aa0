// The selector that picks which bootloader part a shared signer or
// encrypter handles: the part's number, which its messages also print
// ("BL%x").
#pragma once

constexpr int kSelectorBl2 = 0x2;
constexpr int kSelectorBl30 = 0x30;
constexpr int kSelectorBl40 = 0x40;
