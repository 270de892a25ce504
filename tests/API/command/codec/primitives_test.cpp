// The byte reader, text and float writers, the robot-type joint count, the
// record defaults and the declared codes.
#include <armctl/OrvaneTypes.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "Codec.h"
#include "CommandIds.h"

using namespace Ethernet;

namespace {

// The bytes of one value and the value they must decode to.
template <class T>
struct ReadCase {
  ByteBuffer bytes;
  T want;
};

// Each case gets a fresh reader, and after one call its index must equal the case's byte count, so
// each case holds exactly one value's width.
template <class T>
void ExpectReads(T (ByteReader::*read)(), const std::vector<ReadCase<T>>& cases) {
  for (const auto& c : cases) {
    ByteReader r(c.bytes);
    EXPECT_EQ((r.*read)(), c.want);
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.index(), c.bytes.size());
  }
}

}  // namespace

// The one reader of received bytes: every record decoder reads through it.
TEST(Readers, LittleEndianValuesAdvanceTheIndexByTheirWidth) {
  // Read little-endian, FE FF is 0xFFFE: -2 as a signed value and 65534 unsigned.
  ExpectReads<int16_t>(&ByteReader::Short, {{{0xFE, 0xFF}, -2}, {{0x34, 0x12}, 0x1234}});
  ExpectReads<uint16_t>(&ByteReader::UShort, {{{0xFE, 0xFF}, 0xFFFE}});
  ExpectReads<int32_t>(&ByteReader::Int, {{{0xFF, 0xFF, 0xFF, 0xFF}, -1}, {{0x78, 0x56, 0x34, 0x12}, 0x12345678}});
  ExpectReads<uint32_t>(&ByteReader::UInt, {{{0xFF, 0xFF, 0xFF, 0xFF}, std::numeric_limits<uint32_t>::max()}});
  // 00 00 80 3F is the IEEE single-precision 1.0 stored low byte first.
  ExpectReads<float>(&ByteReader::Float, {{{0x00, 0x00, 0x80, 0x3F}, 1.0f}, {{0x00, 0x00, 0x00, 0xC0}, -2.0f}});
  ExpectReads<double>(&ByteReader::Double, {{{0, 0, 0, 0, 0, 0, 0xF0, 0x3F}, 1.0}});
}

TEST(Readers, ReadFromARunningIndex) {
  ByteBuffer b = {0xAA, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00};
  // Starting at 1 skips 0xAA. Short takes 01 00 = 1 and Int takes 02 00 00 00 = 2, so the index
  // lands at 1 + 2 + 4 = 7.
  ByteReader r(b, 1);
  EXPECT_EQ(r.Short(), 1);
  EXPECT_EQ(r.Int(), 2);
  EXPECT_EQ(r.index(), 7u);
}

TEST(Readers, NeverReadPastTheBytesReceived) {
  ByteBuffer three = {1, 2, 3};
  struct Case {
    std::size_t start;
    ByteBuffer data;
  };
  // Three bytes from 0 cannot hold a 4-byte Int; even less remains from 2 or 3, index 100 is past
  // the end, and the empty buffer holds nothing.
  for (const Case& c : {Case{0, three}, Case{2, three}, Case{3, three}, Case{100, three}, Case{0, ByteBuffer{}}}) {
    ByteReader r(c.data, c.start);
    // A failed read returns zero rather than the partial bytes.
    EXPECT_EQ(r.Int(), 0) << c.start;
    EXPECT_EQ(r.Double(), 0.0) << c.start;
    EXPECT_FALSE(r.ok()) << c.start;
    EXPECT_EQ(r.Short(), 0) << "a failed reader stays failed";
    EXPECT_EQ(r.index(), c.start) << "a failed read leaves the index";
  }
  // From index 1, two bytes remain, exactly one Short: 02 03 read little-endian give 0x0302.
  ByteReader fits(three, 1);
  EXPECT_EQ(fits.Short(), 0x0302) << "a read that just fits is whole";
  EXPECT_TRUE(fits.ok());
}

TEST(Writers, SerializeStringMakesAFixedTwentyByteField) {
  struct Case {
    const char* text;
    ByteBuffer want;
  };
  ByteBuffer abc = {'A', 'B', 'C'};
  abc.resize(20, 0);
  ByteBuffer twenty(20);
  for (int i = 0; i < 20; ++i) twenty[static_cast<std::size_t>(i)] = static_cast<unsigned char>('a' + i);
  // The cases are a padded short text, a 25-character text cut to 20, a 20-character text that
  // fills the field with no terminator, and empty and null texts that give 20 zeros.
  for (const Case& c :
       {Case{"ABC", abc}, Case{"abcdefghijklmnopqrstuvwxy", twenty}, Case{"abcdefghijklmnopqrst", twenty},
        Case{"", ByteBuffer(20, 0)}, Case{nullptr, ByteBuffer(20, 0)}}) {
    ByteBuffer out = {0x55};
    int index = 7;
    EXPECT_EQ(SerializeString(index, out, c.text), 1);
    // The index advances by the field width, 7 + 20, whatever the buffer already holds.
    EXPECT_EQ(index, 27);
    ASSERT_EQ(out.size(), 21u);
    EXPECT_EQ(ByteBuffer(out.begin() + 1, out.end()), c.want) << (c.text ? c.text : "(null)");
  }
}

TEST(Writers, SerializeStringReadsAnUnterminatedTextNoFurtherThanTheField) {
  char field[20];
  std::memset(field, 'Z', sizeof field);  // no terminator anywhere
  ByteBuffer out;
  int index = 0;
  // The field is exactly 20 bytes, so the writer must stop after 20 bytes even though it finds no
  // terminator.
  SerializeString(index, out, field);
  EXPECT_EQ(out, ByteBuffer(20, 'Z'));
}

TEST(Writers, SerializeFloatVectorAppendsLittleEndianFloats) {
  const float values[] = {1.0f, -2.0f};
  ByteBuffer out = {9};
  EXPECT_EQ(SerializeFloatVector(out, values, 2), 1);
  EXPECT_EQ(out, (ByteBuffer{9, 0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0xC0}));
  // Zero and negative counts append nothing yet still report 1.
  for (int size : {0, -3}) {
    ByteBuffer none;
    EXPECT_EQ(SerializeFloatVector(none, values, size), 1);
    EXPECT_TRUE(none.empty());
  }
}

TEST(JointCount, SevenOnlyForTheSevenActuatorArm) {
  EXPECT_EQ(GetNumberActuatorDevice(SPHERICAL_7DOF_SERVICE), 7);
  // Every other tested value, including -1, 254 and 255, counts six actuators.
  for (int type : {0, 1, 4, 7, 9, 254, 255, -1}) EXPECT_EQ(GetNumberActuatorDevice(type), 6) << type;
}

TEST(Records, InitStructSetsTheDefaults) {
  TrajectoryPoint p;
  // The 0x7F fill makes any byte that InitStruct leaves alone differ from the zeroed reference.
  std::memset(&p, 0x7F, sizeof p);
  p.InitStruct();
  EXPECT_EQ(p.Position.Type, CARTESIAN_POSITION);
  EXPECT_EQ(p.Position.HandMode, POSITION_MODE);
  EXPECT_EQ(p.LimitationsActive, 0);
  EXPECT_EQ(p.SynchroType, 0);
  // Every float of the record is 0.0: check them all through the raw bytes.
  TrajectoryPoint zero;
  std::memset(&zero, 0, sizeof zero);
  zero.Position.Type = CARTESIAN_POSITION;
  zero.Position.HandMode = POSITION_MODE;
  // Comparing raw bytes also requires the padding between fields to be zeroed.
  EXPECT_EQ(std::memcmp(&p, &zero, sizeof p), 0);
}

TEST(Declarations, CodesAndIdentifiersKeepTheirValues) {
  // Declared though nothing produces them: applications may test for them.
  const int declared[][2] = {{ERROR_OPEN_METHOD, 1002},
                             {ERROR_READ_METHOD, 1004},
                             {ERROR_READ_INT_METHOD, 1005},
                             {ERROR_FREE_LIBRARY, 1006},
                             {ERROR_DYRA_CONNECTION, 1007},
                             {ERROR_CLAIM_INTERFACE, 1008},
                             {ERROR_RS485_INVALID_HANDLE, 1017},
                             {ERROR_RS485_NOT_ENOUGH_MEMORY, 1019},
                             {ERROR_INIT_API, 2001},
                             {ERROR_INIT_DATA_STRUCTURES_METHOD, 2102},
                             {ERROR_NACK_RECEIVED, 9999},
                             {ERROR_FILEREADING, 5003}};
  // Each code is paired with its number, so a renumbered code fails here.
  for (const auto& d : declared) EXPECT_EQ(d[0], d[1]);
  EXPECT_EQ(USB_COMMAND_GETDEVICEINFO, 121);
  EXPECT_EQ(ETHERNET_COMMAND_SETMACADDRESS, 6004);
  EXPECT_EQ(ETHERNET_NACK_ERROR, 9999);
  EXPECT_EQ(9999 & (DYRA_NACK_BIT_VALUE | DYRA_FAIL_BIT_VALUE), 0) << "a NACK id carries no status bit";
  // These two constants are checked for their type as well: they must stay const unsigned short.
  static_assert(std::is_same_v<decltype(USB_COMMAND_PROGRAMFLASH), const unsigned short>);
  static_assert(std::is_same_v<decltype(PAGE_SIZE), const unsigned short>);
}
