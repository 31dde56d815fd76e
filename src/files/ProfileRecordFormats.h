#pragma once

// The profile as comma-separated values and as JSON lines, for other tools,
// each headed by the record of the run that made it, and the reader that
// takes any of the three profile formats.

#include <QString>

#include <string>
#include <string_view>

#include "profiling/ProfileData.h"

namespace torvex {

// What a run was made with, written ahead of its samples.
struct TRunRecord {
  QString ToolVersion;
  QString DateTime;  // ISO 8601 with the UTC offset
  QString Port, Device;
  QString Board;  // the identification, or empty when the board gave none
  QString Motor;
  int Microsteps = 0;
  int PulseDiv = 0;
  int VStart = 0, VEnd = 0;
};

// "#" lines with the record, then the line of column names.
std::string CsvHead(const TRunRecord &record);
// velocity,load1..load10,stddev; numbers in their shortest exact form.
void AppendCsvSample(std::string &out, const TProfileData &s);

// The record as one JSON object on one line.
std::string JsonlHead(const TRunRecord &record);
// {"velocity":..,"loads":[..],"stddev":..} and a line feed.
void AppendJsonlSample(std::string &out, const TProfileData &s);

enum class TProfileFileFormat { Text, Csv, Jsonl };

// Tells the format from the first bytes of a file: "{" begins JSON lines,
// "#" or the column names begin CSV, anything else is the text profile.
TProfileFileFormat DetectProfileFileFormat(std::string_view head);
// The same from a file's first bytes. False when it is not a regular file
// that can be read (a named pipe or a device is refused at once).
bool DetectProfileFileFormat(const QString &path, TProfileFileFormat &format);

// Reads a profile file of any of the three formats into `profile` (emptied
// first, and again on failure). startVelocity gets the first sample's
// velocity. False when the file cannot be read or breaks its format.
bool ReadProfileFile(const QString &path, TProfile &profile, qint32 &startVelocity);

}  // namespace torvex
