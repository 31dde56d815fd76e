#pragma once

#include <QByteArray>
#include <QString>

namespace torvex {

// File names are bytes; QString holds text. Qt decodes a name that is not
// UTF-8 into replacement characters, which name another file (or none).
// These two keep every byte: each byte that is not part of valid UTF-8
// becomes one lone low surrogate U+DC80..U+DCFF and turns back into that
// byte, so DecodePathName and EncodePathName are inverses. For a name that
// is valid UTF-8 both agree with QFile::decodeName and QFile::encodeName.
QString DecodePathName(const QByteArray &bytes);
QByteArray EncodePathName(const QString &name);

}  // namespace torvex
