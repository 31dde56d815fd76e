#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

namespace torvex {

// One motor driver of a board: the name it is chosen by and the number the
// controller knows it by (bits 7..5 of a datagram's address byte, and its
// place in the load reply).
struct TMotorModel {
  QString Name;
  uint8_t Address = 0;
};

// Where a board's controller keeps what a run uses; BoardProtocol turns
// these into address bytes.
struct TRegisterMap {
  uint8_t Velocity = 0;            // written with the target, read as the actual velocity
  uint8_t DriverConfig = 0;        // written once per run, never read
  uint8_t DriverParameters = 0;    // PULSE_DIV in bits 15..12, microsteps in bits 7..0
  uint8_t LoadSetupParameter = 0;  // what the load setup selects
};

// Everything that tells one board model from another: how it identifies
// itself, what it is called, its motors, what a run may ask of it and its
// registers. The bytes on the line are BoardProtocol's.
struct TBoardModel {
  QString Name;
  QString ShortName;  // as texts name the board where the whole name is too long
  // The identification reply starts with the prefix; the byte after it is
  // the firmware version, accepted from LowestVersion to HighestVersion.
  QByteArray IdentificationPrefix;
  uint8_t LowestVersion = 0;
  uint8_t HighestVersion = 0xFF;
  std::vector<TMotorModel> Motors;
  // The actual velocity comes back as two's complement in this many bits.
  int VelocityBits = 0;
  int MinVelocity = 0;
  int MaxVelocity = 0;
  int MinPulseDiv = 0;
  int MaxPulseDiv = 0;
  // By microstep index, the value written to the driver parameters.
  QStringList Microsteps;
  TRegisterMap Registers;

  // True when a whole identification reply names this model.
  bool Identifies(const QByteArray &reply) const;
  QStringList MotorNames() const;
};

// The boards this program knows; the first is the one the controls show
// before any board has identified itself.
const std::vector<TBoardModel> &BoardModels();
inline const TBoardModel &DefaultBoardModel() { return BoardModels().front(); }

}  // namespace torvex
