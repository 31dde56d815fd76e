/*
 * Holds the table of known boards and tests whether an identification reply fits an entry. The
 * same entries supply the motor addresses, registers and velocity width that TMotorController
 * works with.
 */
#include "link/BoardModel.h"

#include "link/BoardProtocol.h"

namespace torvex {

// The length test comes first and keeps at() inside the reply. With the nine-byte prefix below,
// the version is byte 9, the last of ten.
bool TBoardModel::Identifies(const QByteArray &reply) const {
  const qsizetype at = IdentificationPrefix.size();
  if (reply.size() != IdentificationReplySize || at >= reply.size()) return false;
  const uint8_t version = uint8_t(reply.at(at));
  return reply.startsWith(IdentificationPrefix) && version >= LowestVersion &&
         version <= HighestVersion;
}

QStringList TBoardModel::MotorNames() const {
  QStringList names;
  for (const TMotorModel &motor : Motors) names << motor.Name;
  return names;
}

const std::vector<TBoardModel> &BoardModels() {
  // Built on the first call and kept until the program ends.
  static const std::vector<TBoardModel> models = [] {
    TBoardModel qm910;
    qm910.Name = QStringLiteral("QM910 Evaluation Board V3");
    qm910.ShortName = QStringLiteral("QM910");
    // "DI910 V3.1" and every later firmware; "DI910 V3.0" is refused.
    qm910.IdentificationPrefix = QByteArrayLiteral("DI910 V3.");
    qm910.LowestVersion = '1';
    // An address also picks the motor's byte in the load reply, so it must stay below
    // LoadMotorCount.
    qm910.Motors = {{QStringLiteral("QD790"), 0}, {QStringLiteral("QD760"), 1}};
    qm910.VelocityBits = 12;
    qm910.MinVelocity = -2047;
    qm910.MaxVelocity = 2047;
    qm910.MinPulseDiv = 0;
    // PULSE_DIV has four bits: 15 * 16 = 240 fits the byte ProgramDriver sends, while 16 * 16
    // would wrap to 0.
    qm910.MaxPulseDiv = 15;
    qm910.Microsteps = {QStringLiteral("1"), QStringLiteral("2"),  QStringLiteral("4"),
                        QStringLiteral("8"), QStringLiteral("16"), QStringLiteral("32"),
                        QStringLiteral("64")};
    qm910.Registers = {
        .Velocity = 5, .DriverConfig = 10, .DriverParameters = 12, .LoadSetupParameter = 8};
    return std::vector<TBoardModel>{qm910};
  }();
  return models;
}

}  // namespace torvex
