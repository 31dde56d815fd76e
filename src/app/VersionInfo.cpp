// The executable's version record: an ELF section that GetFileVersionString
// reads back from the file on disk, the way a version resource would be read.
// Linked into the executable only, so other binaries carry no version.
#ifndef TORVEX_FILE_VERSION
#error "TORVEX_FILE_VERSION must be defined by the build"
#endif

extern "C" {
[[gnu::used, gnu::section(".torvex_version")]] const char TorvexVersionRecord[] =
    "FileVersion\0" TORVEX_FILE_VERSION
    "\0"
    "ProductVersion\0" TORVEX_FILE_VERSION
    "\0"
    "FileDescription\0Torvex Profiler\0";
}
