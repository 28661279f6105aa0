/*
 * Base64 over caller-sized buffers: Encrypt packs each three bytes into four characters and pads
 * the last group, and Decrypt unpacks each four characters into three bytes and then drops one
 * byte per trailing "=". Neither allocates, and both end their output with a zero byte.
 */
#include "base64.h"

namespace base64 {

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

unsigned sextet(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  if (u >= 'A' && u <= 'Z') return u - 'A';
  if (u >= 'a' && u <= 'z') return u - 'a' + 26;
  if (u >= '0' && u <= '9') return u - '0' + 52;
  if (u == '+') return 62;
  if (u == '/') return 63;
  // The zero bits of a padding character fall into bytes that the "=" count below takes off again.
  return 0;  // "=" and anything outside the alphabet
}

}  // namespace

size_t Encrypt(const unsigned char* data, size_t len, char* out) {
  size_t o = 0;
  size_t i = 0;
  for (; i + 3 <= len; i += 3) {
    unsigned v = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
    out[o++] = kAlphabet[(v >> 18) & 63];
    out[o++] = kAlphabet[(v >> 12) & 63];
    out[o++] = kAlphabet[(v >> 6) & 63];
    out[o++] = kAlphabet[v & 63];
  }
  // The tail: two leftover bytes give three characters and one "=", one byte gives two and "=="; 5
  // bytes thus give 4 + 4 = 8 characters.
  if (len - i == 2) {
    unsigned v = (data[i] << 16) | (data[i + 1] << 8);
    out[o++] = kAlphabet[(v >> 18) & 63];
    out[o++] = kAlphabet[(v >> 12) & 63];
    out[o++] = kAlphabet[(v >> 6) & 63];
    out[o++] = '=';
  } else if (len - i == 1) {
    unsigned v = data[i] << 16;
    out[o++] = kAlphabet[(v >> 18) & 63];
    out[o++] = kAlphabet[(v >> 12) & 63];
    out[o++] = '=';
    out[o++] = '=';
  }
  out[o] = '\0';
  return o;
}

long Decrypt(const char* text, size_t len, unsigned char* out) {
  if (len % 4 != 0) return -1;
  size_t o = 0;
  for (size_t i = 0; i < len; i += 4) {
    unsigned v = (sextet(text[i]) << 18) | (sextet(text[i + 1]) << 12) | (sextet(text[i + 2]) << 6) |
                 sextet(text[i + 3]);
    out[o++] = static_cast<unsigned char>(v >> 16);
    out[o++] = static_cast<unsigned char>(v >> 8);
    out[o++] = static_cast<unsigned char>(v);
  }
  // Only the last two characters are looked at: a final block ending in "==" keeps 1 of its 3
  // bytes.
  if (len >= 2 && text[len - 2] == '=') o -= 2;
  else if (len >= 1 && text[len - 1] == '=') o -= 1;
  out[o] = '\0';
  return static_cast<long>(o);
}

}  // namespace base64
