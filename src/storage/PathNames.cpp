/*
 * Converts file names between raw bytes and QString so that no byte is lost. Decoding copies
 * ASCII, has every higher byte checked as the start of a UTF-8 sequence, and stores a byte that
 * starts none as a lone low surrogate. Encoding looks for those surrogates, converts the text
 * between them as ordinary UTF-8 and turns each one back into its byte. Both directions must keep
 * the same 0xDC00 offset.
 */
#include "storage/PathNames.h"

namespace torvex {

namespace {

// The length of the valid UTF-8 sequence at bytes[i], 0 when there is none
// (stray continuation, overlong form, surrogate or past U+10FFFF).
int SequenceLength(const QByteArray &bytes, qsizetype i, char32_t &code) {
  // Plain char may be signed; without the cast, bytes from 0x80 up would compare as negative
  // numbers.
  const auto at = [&](qsizetype k) { return static_cast<unsigned char>(bytes[k]); };
  const unsigned char lead = at(i);
  int length = 0;
  unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
    // E0 A0 starts at U+0800, the first code that needs three bytes; ED 9F stops at U+D7FF, just
    // before the surrogates.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (i + length > bytes.size()) return 0;
  for (int k = 1; k < length; ++k) {
    const unsigned char c = at(i + k);
    if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xBF)) return 0;
    // E2 82 AC gives 0x2, then 0x82, then 0x20AC.
    code = (code << 6) | (c & 0x3F);
  }
  return length;
}

// A low surrogate after a high one is half of a real character: U+1F480 is D83D DC80, and its DC80
// must not become byte 0x80.
bool IsEscape(const QString &name, qsizetype i) {
  const char16_t unit = name[i].unicode();
  return unit >= 0xDC80 && unit <= 0xDCFF && (i == 0 || !name[i - 1].isHighSurrogate());
}

}  // namespace

QString DecodePathName(const QByteArray &bytes) {
  QString name;
  name.reserve(bytes.size());
  for (qsizetype i = 0; i < bytes.size();) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x80) {
      name += QChar(c);
      ++i;
      continue;
    }
    char32_t code = 0;
    const int length = SequenceLength(bytes, i, code);
    if (length == 0) {
      name += QChar(char16_t(0xDC00 + c));
      // Only the bad byte is consumed, so a valid sequence right after it is still recognised.
      ++i;
      continue;
    }
    const char32_t one[] = {code};
    name += QString::fromUcs4(one, 1);
    i += length;
  }
  return name;
}

QByteArray EncodePathName(const QString &name) {
  QByteArray bytes;
  bytes.reserve(name.size());
  qsizetype start = 0;  // the text not yet encoded
  for (qsizetype i = 0; i < name.size(); ++i) {
    if (!IsEscape(name, i)) continue;
    bytes += QStringView(name).sliced(start, i - start).toUtf8();
    bytes += char(name[i].unicode() - 0xDC00);
    start = i + 1;
  }
  bytes += QStringView(name).sliced(start).toUtf8();
  return bytes;
}

}  // namespace torvex
