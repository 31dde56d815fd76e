/*
 * Checks the text format in memory, without files: ParseProfileLine, TProfileLineCompactor,
 * FormatStdDev, AppendProfileLine and NextProfileLine. One table of lines feeds both the parser
 * and the compactor, which must agree on each line to the bit. Deviation texts are compared with
 * fixed strings and with ReferenceStdDev, a slow formatter working from exact digits. The pieces
 * meet in roundTrip, where a sample is written, parsed and written again, and the two texts must
 * match. Where random numbers are used their seeds are fixed, so failures repeat.
 */
#include <QtTest>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "files/ProfileTextFormat.h"

using namespace torvex;

namespace {

using Loads = QList<double>;

// Comparing bit patterns tells -0.0 from 0.0 and catches a difference in the last bit, which
// QCOMPARE on doubles, being tolerant, would let pass.
quint64 Bits(double v) { return std::bit_cast<quint64>(v); }

// Loads missing from the list become 0, because QList::value returns a default beyond the end;
// {1e19} thus means 1e19 and nine zeros. The deviation is stored as given and need not fit the
// loads.
TProfileData Sample(int velocity, const Loads &loads, double stdDev) {
  TProfileData s;
  s.Velocity = velocity;
  for (int i = 0; i < 10; ++i) s.Loads[i] = loads.value(i);
  s.StdDev = stdDev;
  return s;
}

// A refusal becomes a visible text, so tables can list it as an expected result beside real
// fields.
QByteArray Line(const TProfileData &s) {
  std::string out;
  if (!AppendProfileLine(out, s)) return "<refused>";
  return QByteArray::fromStdString(out);
}

// Half-up rounding to 15 digits done the slow, obvious way: print every
// digit of the exact value and round the digit string by hand.
std::string ReferenceStdDev(double value) {
  // -0.0 equals 0 and takes this path too, so zero has a blank in the sign column whatever its
  // sign.
  if (value == 0) return " 0.00000000000000E+0000";
  char buf[1000];
  // A double has at most 767 significant decimal digits, so 780 places after the point print the
  // value exactly and nothing is rounded before the step below.
  const char *end =
      std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific, 780)
          .ptr;
  std::string digits;
  const char *p = buf;
  // The loop leaves p on the 'e', where the exponent is read next.
  for (; *p != 'e'; ++p)
    if (*p != '.') digits += *p;
  int exponent = 0;
  // from_chars accepts a minus but no plus, so a plus has to be stepped over.
  std::from_chars(p[1] == '+' ? p + 2 : p + 1, end, exponent);
  std::string kept = digits.substr(0, 15);
  // With exact digits the sixteenth alone decides: 5 or more is at least a half and rounds the
  // magnitude up. For 1000000000000005 the kept digits end in 0, the next is 5, and the last kept
  // digit becomes 1.
  if (digits[15] >= '5') {
    int i = 14;
    while (i >= 0 && kept[i] == '9') kept[i--] = '0';
    // Fifteen nines have all turned to zeros: 9.99999999999999644 becomes 1.00000000000000 with
    // the exponent raised from 0 to 1.
    if (i < 0) {
      kept[0] = '1';
      ++exponent;
    } else {
      ++kept[i];
    }
  }
  std::string exp = std::to_string(std::abs(exponent));
  // The exponent of a finite double has at most three digits, even after a carry, so the
  // subtraction cannot wrap below zero.
  exp.insert(0, 4 - exp.size(), '0');
  return std::string(value < 0 ? "-" : " ") + kept[0] + "." + kept.substr(1) + "E" +
         (exponent < 0 ? "-" : "+") + exp;
}

}  // namespace

class TestProfileTextFormat : public QObject {
  Q_OBJECT
 private slots:
  void parseLine_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("velocity");
    QTest::addColumn<Loads>("loads");
    QTest::addColumn<double>("stdDev");
    const Loads twos{2, 2, 2, 2, 2, 2, 2, 2, 2, 2};
    // Adds a row for a line that must be rejected. The values after false just fill the columns;
    // both tests using this table skip them.
    const auto fails = [](const char *name, const QByteArray &line) {
      QTest::newRow(name) << line << false << 0 << Loads() << 0.0;
    };
    QTest::newRow("no blanks") << QByteArray("5,1,2,3,4,5,6,7,0,1,2,0.5") << true << 5
                               << Loads{1, 2, 3, 4, 5, 6, 7, 0, 1, 2} << 0.5;
    QTest::newRow("as exported")
        << QByteArray("-12, 3, 3, 3, 3, 3, 3, 3, 3, 3, -1,  1.26491106406735E+0000") << true << -12
        << Loads{3, 3, 3, 3, 3, 3, 3, 3, 3, -1} << 1.26491106406735;
    QTest::newRow("velocity with leading blank")
        << QByteArray(" 100,2,2,2,2,2,2,2,2,2,2,0") << true << 100 << twos << 0.0;
    QTest::newRow("velocity with plus")
        << QByteArray(" +7,2,2,2,2,2,2,2,2,2,2,0") << true << 7 << twos << 0.0;
    QTest::newRow("velocity int32 max")
        << QByteArray("2147483647,2,2,2,2,2,2,2,2,2,2,0") << true << 2147483647 << twos << 0.0;
    // 2147483648 does not fit an int, so the literal is built as long long and converted after the
    // minus is applied.
    QTest::newRow("velocity int32 min") << QByteArray("-2147483648,2,2,2,2,2,2,2,2,2,2,0") << true
                                        << int(-2147483648LL) << twos << 0.0;
    QTest::newRow("1e0 and +2.50E-1 with blanks")
        << QByteArray("0, 1e0,2,2,2,2,2,2,2,2,2, +2.50E-1 ") << true << 0
        << Loads{1, 2, 2, 2, 2, 2, 2, 2, 2, 2} << 0.25;
    QTest::newRow("5. and .5 and -0") << QByteArray("0,5.,.5,-0,2,2,2,2,2,2,2,1E-2") << true << 0
                                      << Loads{5, 0.5, -0.0, 2, 2, 2, 2, 2, 2, 2} << 0.01;
    QTest::newRow("nearest double") << QByteArray("0,0.1,2,2,2,2,2,2,2,2,2,0.3") << true << 0
                                    << Loads{0.1, 2, 2, 2, 2, 2, 2, 2, 2, 2} << 0.3;
    // 9007199254740993 is 2^53 + 1, halfway between two doubles, and goes to the even one below.
    // 18446744073709551617 is 2^64 + 1, so a parser that went through a 64-bit integer would
    // overflow.
    QTest::newRow("long integers round to the nearest double")
        << QByteArray(
               "0,123456789012345,9007199254740993,18446744073709551617,"
               "000000000000000000000007,2,2,2,2,2,2,0")
        << true << 0
        << Loads{123456789012345.0, 9007199254740992.0, 18446744073709551616.0, 7, 2, 2, 2, 2, 2, 2}
        << 0.0;
    // Values too small for a double load as zero and keep their sign, hence -0.0. The second
    // exponent would overflow a 32-bit counter.
    QTest::newRow("below smallest double is zero")
        << QByteArray("0,1e-400,2,2,2,2,2,2,2,2,2,-1e-99999999999") << true << 0
        << Loads{0, 2, 2, 2, 2, 2, 2, 2, 2, 2} << -0.0;
    QTest::newRow("zero with huge exponent") << QByteArray("0,0e999999,2,2,2,2,2,2,2,2,2,0") << true
                                             << 0 << Loads{0, 2, 2, 2, 2, 2, 2, 2, 2, 2} << 0.0;
    // "1,5" is read as the loads 1 and 5. Everything after it moves one field along, so the ninth
    // 2 becomes the deviation and 0.5 is an ignored thirteenth field.
    QTest::newRow("decimal comma splits")
        << QByteArray("0, 1,5, 2, 2, 2, 2, 2, 2, 2, 2, 2,  0.5") << true << 0
        << Loads{1, 5, 2, 2, 2, 2, 2, 2, 2, 2} << 2.0;
    QTest::newRow("thirteen fields, the last ignored")
        << QByteArray("1,2,2,2,2,2,2,2,2,2,2,0.5,junk\t.") << true << 1 << twos << 0.5;
    QTest::newRow("runs of blanks and leading zeros")
        << QByteArray("   -0007,   0002.50  ,00,2,2,2,2,2,2,2,2,   0000e-0005   ") << true << -7
        << Loads{2.5, 0, 2, 2, 2, 2, 2, 2, 2, 2} << 0.0;
    // These zeros carry value and must survive the short form: losing one from 0.0001, 1000 or
    // 10.005 would change the number.
    QTest::newRow("zeros after a point or a digit count")
        << QByteArray("100,0.0001,1000,1e0005,2,2,2,2,2,2,2,10.005") << true << 100
        << Loads{0.0001, 1000, 1e5, 2, 2, 2, 2, 2, 2, 2} << 10.005;
    QTest::newRow("anything after the twelfth field")
        << QByteArray("1,2,2,2,2,2,2,2,2,2,2,0.5, ") + QByteArray(1, '\0') + "\xff\t,,,\rx" << true
        << 1 << twos << 0.5;
    fails("eleven fields", "1,2,2,2,2,2,2,2,2,2,2");
    // The last comma opens a twelfth field, but an empty field is not a number.
    fails("eleven fields and a comma", "1,2,2,2,2,2,2,2,2,2,2,");
    // The velocity is stricter than the other fields: blanks may lead it but not follow it, and it
    // takes neither a point nor an exponent.
    fails("velocity with trailing blank", "100 ,2,2,2,2,2,2,2,2,2,2,0");
    fails("velocity 100.0", "100.0,2,2,2,2,2,2,2,2,2,2,0");
    fails("velocity 1e0", "1e0,2,2,2,2,2,2,2,2,2,2,0");
    fails("velocity 2147483648", "2147483648,2,2,2,2,2,2,2,2,2,2,0");
    fails("velocity -2147483649", "-2147483649,2,2,2,2,2,2,2,2,2,2,0");
    fails("velocity huge", "99999999999999999999999,2,2,2,2,2,2,2,2,2,2,0");
    fails("velocity sign only", "-,2,2,2,2,2,2,2,2,2,2,0");
    fails("velocity blank after sign", "- 5,2,2,2,2,2,2,2,2,2,2,0");
    fails("velocity hexadecimal", "$10,2,2,2,2,2,2,2,2,2,2,0");
    fails("tab before a load", "1,\t2,2,2,2,2,2,2,2,2,2,0");
    fails("tab after the deviation", "1,2,2,2,2,2,2,2,2,2,2,0\t");
    fails("line of blanks", "   ");
    fails("empty load", "1,,2,2,2,2,2,2,2,2,2,0");
    fails("blank load", "1,  ,2,2,2,2,2,2,2,2,2,0");
    fails("point only", "1,.,2,2,2,2,2,2,2,2,2,0");
    fails("exponent without digits", "1,1e,2,2,2,2,2,2,2,2,2,0");
    fails("exponent sign only", "1,1e+,2,2,2,2,2,2,2,2,2,0");
    fails("two points", "1,1.5.5,2,2,2,2,2,2,2,2,2,0");
    fails("two signs", "1,+-1,2,2,2,2,2,2,2,2,2,0");
    fails("blank inside", "1,1 5,2,2,2,2,2,2,2,2,2,0");
    fails("blanks inside", "1,1   5,2,2,2,2,2,2,2,2,2,0");
    // Joining the parts would give a plausible 1000. The zeros follow a blank as leading zeros do,
    // so the compactor has to remember that the number has begun.
    fails("zeros after a blank inside", "1,1 000,2,2,2,2,2,2,2,2,2,0");
    fails("zeros after a blank inside the velocity", "1 000,2,2,2,2,2,2,2,2,2,2,0");
    fails("inf", "1,inf,2,2,2,2,2,2,2,2,2,0");
    fails("nan", "1,2,2,2,2,2,2,2,2,2,2,nan");
    fails("hexadecimal load", "1,0x10,2,2,2,2,2,2,2,2,2,0");
    fails("too large for a double", "1,2,2,2,2,2,2,2,2,2,2,1.8e308");
    // This is what FormatStdDev gives for the largest double. Rounding to 15 digits moved it up,
    // past the range, so it cannot be read back.
    fails("rounds past the largest double", "1,2,2,2,2,2,2,2,2,2,2,1.79769313486232E+0308");
    fails("not ASCII", "1,2,2,2,2,2,2,2,2,2,2,\xb2");
    // The parser expects a line whose end is already removed; a CR still present is content and
    // makes the line fail.
    fails("carriage return inside", "1,2,2,2,2,2,2,2,2,2,2,0\r");
  }
  void parseLine() {
    QFETCH(QByteArray, line);
    QFETCH(bool, ok);
    TProfileData s;
    QCOMPARE(ParseProfileLine(std::string_view(line.constData(), line.size()), s), ok);
    // Nothing is promised here about the sample after a failed parse, so its fields are not
    // examined.
    if (!ok) return;
    QFETCH(int, velocity);
    QFETCH(Loads, loads);
    QFETCH(double, stdDev);
    QCOMPARE(s.Velocity, velocity);
    for (int i = 0; i < 10; ++i) QCOMPARE(Bits(s.Loads[i]), Bits(loads[i]));
    QCOMPARE(Bits(s.StdDev), Bits(stdDev));
  }

  // The short form the reader makes of a long line, fed in pieces of every
  // size from 1 to 7 bytes, loads or fails exactly as the line itself, to
  // the bit.
  void compactedLine_data() { parseLine_data(); }
  void compactedLine() {
    QFETCH(QByteArray, line);
    QFETCH(bool, ok);
    TProfileData direct;
    QCOMPARE(ParseProfileLine(std::string_view(line.constData(), line.size()), direct), ok);
    // Small pieces cut runs of blanks, runs of zeros and exponents at changing places, so the
    // compactor must carry its state from one Feed to the next. With pieces of 1 byte it cannot
    // look ahead at all.
    for (int piece = 1; piece <= 7; ++piece) {
      TProfileLineCompactor compactor;
      compactor.Reset();
      bool fed = true;
      for (qsizetype i = 0; i < line.size() && fed; i += piece)
        fed = compactor.Feed(
            std::string_view(line.constData() + i, std::min<qsizetype>(piece, line.size() - i)));
      // Feed may refuse just those lines that the parser refuses. A bad line may also be taken in
      // full, as one with too few fields; then parsing the short form has to fail.
      if (!fed) {
        QVERIFY2(!ok, "a loading line refused");
        continue;
      }
      // Compacting drops characters and adds none, so a line that fits a buffer also fits after
      // it.
      QVERIFY(compactor.Line().size() <= std::size_t(line.size()));
      TProfileData compacted;
      QCOMPARE(ParseProfileLine(compactor.Line(), compacted), ok);
      if (!ok) continue;
      QCOMPARE(compacted.Velocity, direct.Velocity);
      for (int k = 0; k < 10; ++k) QCOMPARE(Bits(compacted.Loads[k]), Bits(direct.Loads[k]));
      QCOMPARE(Bits(compacted.StdDev), Bits(direct.StdDev));
    }
  }

  // What stays of a line: one blank of a run, one zero of leading zeros,
  // nothing from the twelfth comma on.
  void compactedForm() {
    const std::string line = "   -0007 ,  0005.000e-0003,2,2,2,2,2,2,2,2,2, 000.0500 ,13th,\x01";
    TProfileLineCompactor compactor;
    compactor.Reset();
    QVERIFY(compactor.Feed(line));
    // One zero is kept so that a field of zeros still has a digit and 000.0500 becomes 0.0500. The
    // zeros in 5.000 and after the point in 0.0500 stay; in the exponent, -0003 shrinks to -03.
    QCOMPARE(std::string(compactor.Line()),
             std::string(" -07 , 05.000e-03,2,2,2,2,2,2,2,2,2, 0.0500 "));
  }

  // Refused at the byte that shows the line cannot load, without waiting for
  // the rest; and past MaxProfileLineLength of short form, even for a line
  // the rules accept (its digits would not fit).
  void compactorRefusesAtOnce_data() {
    // Feeding start must succeed and feeding bad right after it must fail, which pins the refusal
    // to that piece.
    QTest::addColumn<QByteArray>("start");
    QTest::addColumn<QByteArray>("bad");
    QTest::newRow("a letter in a load") << QByteArray("1,2,2,2") << QByteArray("x");
    QTest::newRow("a tab in the velocity") << QByteArray("  ") << QByteArray("\t");
    QTest::newRow("a zero byte, as in a sparse file's hole") << QByteArray() << QByteArray(1, 0);
    // The compactor knows no line ends, so its caller must hold back a CR until it is known
    // whether an LF follows.
    QTest::newRow("a CR inside field 12")
        << QByteArray("1,2,2,2,2,2,2,2,2,2,2,0") << QByteArray("\r");
    // The fixed part has 24 characters and ones fill the rest, so start reaches
    // MaxProfileLineLength exactly. Since ones cannot be shortened, the next byte is the first
    // beyond it.
    QTest::newRow("one digit too many")
        << "1,2,2,2,2,2,2,2,2,2,2,0." +
               QByteArray(int(MaxProfileLineLength) - int(std::strlen("1,2,2,2,2,2,2,2,2,2,2,0.")),
                          '1')
        << QByteArray("1");
  }
  void compactorRefusesAtOnce() {
    QFETCH(QByteArray, start);
    QFETCH(QByteArray, bad);
    TProfileLineCompactor compactor;
    compactor.Reset();
    QVERIFY(compactor.Feed(std::string_view(start.constData(), start.size())));
    QVERIFY(!compactor.Feed(std::string_view(bad.constData(), bad.size())));
  }

  void formatStdDev_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("sqrt 0.1") << std::sqrt(0.1) << QByteArray(" 3.16227766016838E-0001");
    QTest::newRow("sqrt 1.6") << std::sqrt(1.6) << QByteArray(" 1.26491106406735E+0000");
    QTest::newRow("zero") << 0.0 << QByteArray(" 0.00000000000000E+0000");
    // The sign of a zero is dropped in the text, so -0.0 loads back as 0.0.
    QTest::newRow("negative zero") << -0.0 << QByteArray(" 0.00000000000000E+0000");
    QTest::newRow("negative") << -0.5 << QByteArray("-5.00000000000000E-0001");
    QTest::newRow("negative small") << -2.5e-10 << QByteArray("-2.50000000000000E-0010");
    QTest::newRow("0.35") << 0.35 << QByteArray(" 3.50000000000000E-0001");
    QTest::newRow("1e100") << 1e100 << QByteArray(" 1.00000000000000E+0100");
    // 9.999999999999995 is stored as 9.99999999999999467..., below the half.
    QTest::newRow("just below the carry")
        << 9.999999999999995 << QByteArray(" 9.99999999999999E+0000");
    // The next double, 9.99999999999999644..., carries into a new digit.
    QTest::newRow("carry") << std::nextafter(9.999999999999995, 10.0)
                           << QByteArray(" 1.00000000000000E+0001");
    // Fifteen nines and a half: rounding up runs through the digits and raises the exponent from
    // 14 to 15.
    QTest::newRow("carry on an exact half")
        << 999999999999999.5 << QByteArray(" 1.00000000000000E+0015");
    // Exact halves round up where half-even would round down.
    QTest::newRow("exact half, even digit")
        << 1000000000000005.0 << QByteArray(" 1.00000000000001E+0015");
    QTest::newRow("exact half, even digit 4")
        << 1234567890123445.0 << QByteArray(" 1.23456789012345E+0015");
    // 17 rounded digits end in "50" for both; only the exact value decides.
    QTest::newRow("looks like a half, below")
        << 0.006014618952238965 << QByteArray(" 6.01461895223896E-0003");
    QTest::newRow("looks like a half, above")
        << 232762829599.8045 << QByteArray(" 2.32762829599805E+0011");
    QTest::newRow("smallest subnormal") << 5e-324 << QByteArray(" 4.94065645841247E-0324");
    QTest::newRow("smallest normal")
        << std::numeric_limits<double>::min() << QByteArray(" 2.22507385850720E-0308");
    // The text is correctly rounded yet names a number above the range, which is why
    // refusedLineAppendsNothing expects AppendProfileLine to reject such a deviation.
    QTest::newRow("largest double")
        << std::numeric_limits<double>::max() << QByteArray(" 1.79769313486232E+0308");
  }
  void formatStdDev() {
    QFETCH(double, value);
    QFETCH(QByteArray, text);
    QCOMPARE(QByteArray::fromStdString(FormatStdDev(value)), text);
  }

  // An empty string means that the value has no text form; a line with such a deviation has to be
  // refused as a whole.
  void formatStdDevNotFinite() {
    QCOMPARE(FormatStdDev(std::numeric_limits<double>::infinity()), std::string());
    QCOMPARE(FormatStdDev(-std::numeric_limits<double>::infinity()), std::string());
    QCOMPARE(FormatStdDev(std::numeric_limits<double>::quiet_NaN()), std::string());
  }

  // Random doubles over the whole range, and doubles next to 16-digit
  // decimals ending in 5 (where digits 16 and 17 read "50"), against the
  // all-digits reference.
  void formatStdDevMatchesExactRounding() {
    std::mt19937_64 random(20240613);
    for (int i = 0; i < 20000; ++i) {
      double v = std::bit_cast<double>(random());
      // Random bit patterns include infinities and NaNs. ReferenceStdDev looks for an 'e', which
      // their texts do not have, so they must not reach it.
      if (!std::isfinite(v)) continue;
      QCOMPARE(FormatStdDev(v), ReferenceStdDev(v));
    }
    // Fifteen random digits followed by a 5 make a decimal exactly halfway between two 15-digit
    // results. The exponent range keeps the values finite and above the subnormal range.
    std::uniform_int_distribution<long long> mantissa(100000000000000LL, 999999999999999LL);
    std::uniform_int_distribution<int> exponent(-320, 290);
    for (int i = 0; i < 20000; ++i) {
      const std::string text =
          std::to_string(mantissa(random)) + "5e" + std::to_string(exponent(random));
      double v = 0;
      std::from_chars(text.data(), text.data() + text.size(), v);
      // The nearest double usually lies slightly off the half. Its neighbours on both sides are
      // tried too, so rounding both up and down is covered close to the border.
      for (double w : {std::nextafter(v, 0.0), v, std::nextafter(v, HUGE_VAL)})
        QCOMPARE(FormatStdDev(w), ReferenceStdDev(w));
    }
  }

  void exampleLines_data() {
    QTest::addColumn<int>("velocity");
    QTest::addColumn<Loads>("readings");
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("100") << 100 << Loads{3, 3, 3, 3, 3, 3, 3, 3, 3, 4}
                         << QByteArray(
                                "100, 3, 3, 3, 3, 3, 3, 3, 3, 3, 4,  3.16227766016838E-0001\r\n");
    QTest::newRow("-12") << -12 << Loads{3, 3, 3, 3, 3, 3, 3, 3, 3, -1}
                         << QByteArray(
                                "-12, 3, 3, 3, 3, 3, 3, 3, 3, 3, -1,  1.26491106406735E+0000\r\n");
    QTest::newRow("0") << 0 << Loads{2, 2, 2, 2, 2, 2, 2, 2, 2, 2}
                       << QByteArray(
                              "0, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,  0.00000000000000E+0000\r\n");
  }
  // Unlike the tests built on Sample, this one takes the deviation from MakeRecordedSample, so the
  // calculation and the formatting are checked together.
  void exampleLines() {
    QFETCH(int, velocity);
    QFETCH(Loads, readings);
    QFETCH(QByteArray, line);
    double r[10];
    // Indexing does not fill in missing readings as Sample does, so a row needs ten of them.
    for (int i = 0; i < 10; ++i) r[i] = readings[i];
    QCOMPARE(Line(MakeRecordedSample(velocity, r)), line);
  }

  void loadField_data() {
    QTest::addColumn<double>("load");
    QTest::addColumn<QByteArray>("field");
    QTest::newRow("3.7") << 3.7 << QByteArray("3");
    // Cutting towards zero leaves no sign: -0.5 is written as 0, not as -0.
    QTest::newRow("-0.5") << -0.5 << QByteArray("0");
    QTest::newRow("-3.7") << -3.7 << QByteArray("-3");
    QTest::newRow("-0") << -0.0 << QByteArray("0");
    QTest::newRow("255") << 255.0 << QByteArray("255");
    // The range is not symmetric: -2^63 is a valid 64-bit integer while 2^63 is not.
    QTest::newRow("int64 min") << -0x1p63 << QByteArray("-9223372036854775808");
    // Doubles just below 2^63 are 1024 apart, so the largest load that can be written is
    // 9223372036854775808 - 1024.
    QTest::newRow("largest below 2^63")
        << std::nextafter(0x1p63, 0.0) << QByteArray("9223372036854774784");
    QTest::newRow("2^63") << 0x1p63 << QByteArray("<refused>");
    // The next double below -2^63 is 2048 further down and already out of range.
    QTest::newRow("below int64 min") << -0x1.0000000000001p63 << QByteArray("<refused>");
    QTest::newRow("1e300") << 1e300 << QByteArray("<refused>");
    QTest::newRow("infinity") << HUGE_VAL << QByteArray("<refused>");
    QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN() << QByteArray("<refused>");
  }
  void loadField() {
    QFETCH(double, load);
    QFETCH(QByteArray, field);
    const QByteArray line = Line(Sample(1, {2, 2, 2, 2, load, 2, 2, 2, 2, 2}, 0));
    if (field == "<refused>") {
      QCOMPARE(line, field);
    } else {
      // Field 0 is the velocity, so the fifth load is field 5; the split keeps the blank written
      // before it.
      QCOMPARE(line.split(',').at(5), " " + field);
    }
  }

  void refusedLineAppendsNothing_data() {
    QTest::addColumn<double>("load");
    QTest::addColumn<double>("stdDev");
    QTest::newRow("load 1e19") << 1e19 << 0.0;
    QTest::newRow("deviation infinite") << 1.0 << HUGE_VAL;
    QTest::newRow("deviation NaN") << 1.0 << std::numeric_limits<double>::quiet_NaN();
    // Rounded to 15 digits the value leaves the range of a double, so the line could be written
    // but not loaded again.
    QTest::newRow("deviation rounds past the largest double")
        << 1.0 << -std::numeric_limits<double>::max();
  }
  void refusedLineAppendsNothing() {
    QFETCH(double, load);
    QFETCH(double, stdDev);
    std::string out = "kept\r\n";
    // The text already in out must survive, even when the fault is in the deviation, the last
    // field, and the loads before it are fine.
    QVERIFY(!AppendProfileLine(out, Sample(1, {load}, stdDev)));
    QCOMPARE(out, std::string("kept\r\n"));
  }

  // export -> load -> export gives the same bytes, also for loaded values
  // that a run never records.
  void roundTrip() {
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> fraction(-1e6, 1e6);
    // The fixed samples sit at the borders: both ends of int32, a load of -2^63, the smallest
    // subnormal, a deviation that carries into a new digit, and one close to the largest double
    // that still loads after rounding.
    std::vector<TProfileData> samples = {
        Sample(100, {3, 3, 3, 3, 3, 3, 3, 3, 3, 4}, std::sqrt(0.1)),
        Sample(std::numeric_limits<int32_t>::min(), {-1, 0, 255, 3.7, -0.5}, -0.0),
        Sample(std::numeric_limits<int32_t>::max(), {-0x1p63, 9e18}, 1.7976931348623e308),
        Sample(0, {}, 5e-324),
        Sample(-7, {}, std::nextafter(9.999999999999995, 10.0)),
    };
    for (int i = 0; i < 2000; ++i) {
      TProfileData s;
      // The cast keeps the low 32 bits, which gives velocities over the whole int32 range.
      s.Velocity = static_cast<int32_t>(random());
      for (double &l : s.Loads) l = fraction(random);
      // Clearing the top exponent bit rules out an exponent of all ones, the pattern of infinities
      // and NaNs, which could not be written.
      s.StdDev = std::bit_cast<double>(random() & ~(quint64{1} << 62));  // finite, below 2^-1
      samples.push_back(s);
    }
    for (const TProfileData &s : samples) {
      const QByteArray first = Line(s);
      QVERIFY2(first.endsWith("\r\n"), first.constData());
      TProfileData loaded;
      // The last two characters, CR and LF, are cut off because the parser would reject them.
      QVERIFY2(ParseProfileLine(std::string_view(first.constData(), first.size() - 2), loaded),
               first.constData());
      // Texts are compared, not samples: the first writing cuts loads to whole numbers and
      // deviations to 15 digits, and from then on nothing more may change.
      QCOMPARE(Line(loaded), first);
    }
  }

  void nextLine_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("atEnd");
    QTest::addColumn<QByteArrayList>("lines");
    QTest::newRow("CR LF, LF, empty, last without end")
        << QByteArray("a\r\nb\n\r\n\nc") << true << QByteArrayList{"a", "b", "", "", "c"};
    // Without atEnd the c may be the start of a longer line whose rest is still to come, so it is
    // not handed out.
    QTest::newRow("last line held back until the end")
        << QByteArray("a\r\nc") << false << QByteArrayList{"a"};
    // Just one CR directly before an LF belongs to the line end. The first line therefore keeps
    // the other of its two final CRs, and the CR at the end of the text is a line of its own.
    QTest::newRow("CR not before LF stays")
        << QByteArray("a\rb\r\r\n\r") << true << QByteArrayList{"a\rb\r", "\r"};
    QTest::newRow("empty text") << QByteArray() << true << QByteArrayList{};
    // An LF closes a line and does not open another, so no empty line follows.
    QTest::newRow("final LF ends the text") << QByteArray("a\n") << true << QByteArrayList{"a"};
  }
  void nextLine() {
    QFETCH(QByteArray, text);
    QFETCH(bool, atEnd);
    QFETCH(QByteArrayList, lines);
    const std::string_view view(text.constData(), text.size());
    QByteArrayList got;
    // NextProfileLine moves pos past the line it returns, and the loop relies on that to end.
    std::size_t pos = 0;
    std::string_view line;
    while (NextProfileLine(view, pos, atEnd, line)) got << QByteArray(line.data(), line.size());
    QCOMPARE(got, lines);
  }
};

// The tested functions work on plain strings and numbers, so no application object is created.
QTEST_APPLESS_MAIN(TestProfileTextFormat)
#include "test_profile_text_format.moc"
