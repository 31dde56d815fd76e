/*
 * Reads the version out of an executable's own file and shortens it for display. The file is
 * mapped, its ELF section table is searched by name, and the section found is split into key and
 * value strings. A file that cannot be read, or has no such section, gives empty bytes and in the
 * end an empty string, not an error.
 */
#include "app/TorvexProfilerUtils.h"

#include <elf.h>

#include <QCoreApplication>
#include <QFile>
#include <cstring>

namespace torvex {

namespace {

// Finds a named section in a 64-bit ELF file and returns its bytes.
QByteArray ReadElfSection(const QString &path, const char *sectionName) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  const qint64 size = file.size();
  uchar *base = file.map(0, size);
  if (!base) return {};
  // Comparing len with what remains after off avoids the sum off + len, which could wrap around
  // for huge header values.
  auto inFile = [&](quint64 off, quint64 len) {
    return off <= quint64(size) && len <= quint64(size) - off;
  };
  QByteArray result;
  if (inFile(0, sizeof(Elf64_Ehdr)) && std::memcmp(base, ELFMAG, SELFMAG) == 0 &&
      base[EI_CLASS] == ELFCLASS64) {
    Elf64_Ehdr eh;
    std::memcpy(&eh, base, sizeof eh);
    const quint64 tableLen = quint64(eh.e_shnum) * sizeof(Elf64_Shdr);
    if (eh.e_shentsize == sizeof(Elf64_Shdr) && eh.e_shstrndx < eh.e_shnum &&
        inFile(eh.e_shoff, tableLen)) {
      auto header = [&](unsigned i) {
        Elf64_Shdr sh;
        // Copied out because the table's offset in the file need not be aligned for Elf64_Shdr.
        std::memcpy(&sh, base + eh.e_shoff + quint64(i) * sizeof(Elf64_Shdr), sizeof sh);
        return sh;
      };
      const Elf64_Shdr names = header(eh.e_shstrndx);
      if (inFile(names.sh_offset, names.sh_size)) {
        const char *strtab = reinterpret_cast<const char *>(base + names.sh_offset);
        // Counting the terminating NUL makes the comparison match whole names, not prefixes.
        const size_t wanted = std::strlen(sectionName) + 1;
        for (unsigned i = 0; i < eh.e_shnum; ++i) {
          const Elf64_Shdr sh = header(i);
          if (sh.sh_name + wanted > names.sh_size) continue;
          if (std::memcmp(strtab + sh.sh_name, sectionName, wanted) != 0) continue;
          // A NOBITS section occupies no bytes in the file.
          if (sh.sh_type != SHT_NOBITS && inFile(sh.sh_offset, sh.sh_size))
            result = QByteArray(reinterpret_cast<const char *>(base + sh.sh_offset),
                                qsizetype(sh.sh_size));
          break;
        }
      }
    }
  }
  // The result holds its own copy of the bytes, so it outlives the mapping.
  file.unmap(base);
  return result;
}

}  // namespace

QString GetFileVersionString(const QString &executablePath) {
  // The record is a sequence of NUL-terminated key and value strings.
  const QByteArray record = ReadElfSection(executablePath, ".torvex_version");
  const QList<QByteArray> parts = record.split('\0');
  // Steps by pairs, so a value that reads "FileVersion" is not taken for the key.
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
    if (parts[i] == "FileVersion") return QString::fromLatin1(parts[i + 1]);
  return QString();
}

QString GetFileVersionString() {
  return GetFileVersionString(QCoreApplication::applicationFilePath());
}

QString ShortVersion(const QString &s) {
  // Positions are counted from 1, as the caption rule is stated.
  const int L = int(s.size());
  auto ch = [&](int i) { return s.at(i - 1); };
  int i = 1;
  while (i < L && ch(i) != u'.') ++i;
  QString result = s.left(i + 1);
  i += 3;
  while (i < L && ch(i) != u'.') {
    result += ch(i);
    ++i;
  }
  // Pads a version without a third part: "1.2" becomes "1.20".
  if (result.size() == 3) result += u'0';
  return result;
}

}  // namespace torvex
