#include "hostrec/pcboard_record.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// The offsets and widths are written out as numbers and not taken from the class, so a member that
// moves or changes size makes a test fail. Both are counted in bytes.
struct TextField {
    const char* name;
    std::size_t offset;
    std::size_t width;
    // Pointers to members: the caller supplies the record, as in (record.*f.get)().
    std::string (PcboardRecord::*get)() const;
    void (PcboardRecord::*set)(std::string_view);
};

// Some fields touch: the first name ends at 25 + 15 = 40, where the password starts, and 80 + 4 =
// 84 starts the full name. A setter that wrote one byte too many would damage its neighbour.
const TextField kTextFields[] = {
    {"connect speed", 18, 5, &PcboardRecord::getConnectSpeed, &PcboardRecord::setConnectSpeed},
    {"first name", 25, 15, &PcboardRecord::getFirstName, &PcboardRecord::setFirstName},
    {"password", 40, 12, &PcboardRecord::getPassword, &PcboardRecord::setPassword},
    {"language ext", 80, 4, &PcboardRecord::getLanguageExt, &PcboardRecord::setLanguageExt},
    {"full name", 84, 25, &PcboardRecord::getFullName, &PcboardRecord::setFullName},
};

// A record whose every byte differs, so a stray write shows.
PcboardRecord patterned() {
    PcboardRecord record{};
    auto* bytes = reinterpret_cast<unsigned char*>(&record);
    for (std::size_t i = 0; i < kRecordSize; ++i) {
        // Values run from 0x80 to 0xDF and start over at byte 96. None is zero, a blank or an
        // ASCII character, so a field left unpadded cannot pass for a padded one.
        bytes[i] = static_cast<unsigned char>(0x80 + i % 0x60);
    }
    return record;
}

// Every byte outside [offset, offset + width) is as in before.
void expectOnlyFieldChanged(const PcboardRecord& before, const PcboardRecord& after,
                            std::size_t offset, std::size_t width) {
    const auto* a = reinterpret_cast<const unsigned char*>(&before);
    const auto* b = reinterpret_cast<const unsigned char*>(&after);
    for (std::size_t i = 0; i < kRecordSize; ++i) {
        // The range is half open: for offset 18 and width 5, bytes 18 to 22 are skipped and byte
        // 23 is compared again.
        if (i < offset || i >= offset + width) {
            EXPECT_EQ(a[i], b[i]) << "byte " << i;
        }
    }
}

// Unsigned bytes compare directly with values such as 0x80. The pointer refers to the record
// passed in, so it must not outlive it.
const unsigned char* raw(const PcboardRecord& record) {
    return reinterpret_cast<const unsigned char*>(&record);
}

// A zero byte ends the text, so a zeroed field has no characters of its own and the getter returns
// padding at full width, not an empty string.
TEST(PcboardRecord, TextFieldsOfAZeroRecordReadAsBlanks) {
    const PcboardRecord record{};
    for (const TextField& f : kTextFields) {
        EXPECT_EQ((record.*f.get)(), std::string(f.width, ' ')) << f.name;
    }
}

TEST(PcboardRecord, TextSettersPadCutAndStayInsideTheField) {
    struct Case {
        std::string input;
        std::size_t kept; // characters of input stored before the padding
    };
    for (const TextField& f : kTextFields) {
        // Built inside the loop because the boundary lengths depend on the width: for width 5 the
        // inputs have 4, 5 and 6 characters, and the last is cut to 5. The explicit length 3 keeps
        // the zero byte inside the string; without it the literal would end after the a.
        const Case cases[] = {
            {"", 0},
            {"ab", 2},
            {std::string(f.width - 1, 'x'), f.width - 1},
            {std::string(f.width, 'y'), f.width},
            {std::string(f.width + 1, 'z'), f.width},
            {std::string("a\0b", 3), 1}, // a zero byte ends the text
        };
        for (const Case& c : cases) {
            // A fresh pattern for each input, so bytes left by an earlier setter call cannot hide
            // a missing write.
            const PcboardRecord before = patterned();
            PcboardRecord record = before;
            (record.*f.set)(c.input);
            const std::string expected =
                c.input.substr(0, c.kept) + std::string(f.width - c.kept, ' ');
            // The raw bytes are checked as well as the getter, because the getter pads too: a
            // setter that stored a zero byte in place of the blanks would still read back
            // correctly.
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(raw(record)) + f.offset, f.width),
                      expected)
                << f.name << " <- " << c.input.size() << " chars";
            EXPECT_EQ((record.*f.get)(), expected) << f.name;
            expectOnlyFieldChanged(before, record, f.offset, f.width);
        }
    }
}

// What follows a zero byte is leftover data and must come out as blanks. For width 4 the field
// holds Q, Q, 0, Q and the getter returns QQ and two blanks.
TEST(PcboardRecord, TextGettersStopAtAZeroByteInTheField) {
    for (const TextField& f : kTextFields) {
        PcboardRecord record = patterned();
        auto* bytes = reinterpret_cast<unsigned char*>(&record);
        std::memset(bytes + f.offset, 'Q', f.width);
        bytes[f.offset + 2] = 0;
        const std::string value = (record.*f.get)();
        EXPECT_EQ(value, "QQ" + std::string(f.width - 2, ' ')) << f.name;
        EXPECT_EQ(value.size(), f.width);
    }
}

// Twenty-five letters fill the field and leave no room for a terminator. Byte 109 behind it holds
// 0x8D from the pattern, so a getter that read on until a zero byte would return too much.
TEST(PcboardRecord, FullWidthTextReadsBackWhole) {
    PcboardRecord record = patterned();
    record.setFullName("ABCDEFGHIJKLMNOPQRSTUVWXY");
    EXPECT_EQ(record.getFullName(), "ABCDEFGHIJKLMNOPQRSTUVWXY");
    EXPECT_STREQ(record.getFullName().c_str(), "ABCDEFGHIJKLMNOPQRSTUVWXY");
}

// The setter takes 8 bits and the getter returns 16, so reading has to widen the stored byte.
struct ByteField {
    const char* name;
    std::size_t offset;
    std::int16_t (PcboardRecord::*get)() const;
    void (PcboardRecord::*set)(std::int8_t);
};

const ByteField kByteFields[] = {
    {"conference byte", 65, &PcboardRecord::getConferenceByte, &PcboardRecord::setConferenceByte},
    {"node number", 111, &PcboardRecord::getNodeNumber, &PcboardRecord::setNodeNumber},
    {"comm port", 125, &PcboardRecord::getCommPort, &PcboardRecord::setCommPort},
    {"ansi flag", 128, &PcboardRecord::getAnsiFlag, &PcboardRecord::setAnsiFlag},
    {"exited to dos", 139, &PcboardRecord::getExitedToDosFlag, &PcboardRecord::setExitedToDosFlag},
};

// A stored 0xFF has to come back as -1 and not 255, and 0x80 as -128 and not 128. Plain char is
// signed on some platforms only, so a getter that widened through it would not give the same
// result everywhere.
TEST(PcboardRecord, ByteFieldsWidenWithTheSign) {
    const struct {
        unsigned char stored;
        std::int16_t value;
    } cases[] = {{0x00, 0}, {0x01, 1}, {0x7F, 127}, {0x80, -128}, {0xFF, -1}};
    for (const ByteField& f : kByteFields) {
        for (const auto& c : cases) {
            const PcboardRecord before = patterned();
            PcboardRecord record = before;
            (record.*f.set)(static_cast<std::int8_t>(c.value));
            EXPECT_EQ(raw(record)[f.offset], c.stored) << f.name;
            EXPECT_EQ((record.*f.get)(), c.value) << f.name;
            expectOnlyFieldChanged(before, record, f.offset, 1);
        }
    }
}

// Unlike the byte fields, this one is a char both ways and is not widened. Comparing char with
// char holds whether or not char is signed.
TEST(PcboardRecord, SysopFlagIsTheRawCharacter) {
    PcboardRecord record = patterned();
    const PcboardRecord before = record;
    record.setSysopFlag('\x80');
    EXPECT_EQ(raw(record)[8], 0x80);
    EXPECT_EQ(record.getSysopFlag(), '\x80');
    record.setSysopFlag('Y');
    EXPECT_EQ(record.getSysopFlag(), 'Y');
    expectOnlyFieldChanged(before, record, 8, 1);
}

struct WordField {
    const char* name;
    std::size_t offset;
    std::int16_t (PcboardRecord::*get)() const;
    void (PcboardRecord::*set)(std::int16_t);
};

// The first field starts at the odd offset 23, so its two bytes cannot be assumed to be aligned
// for a 16-bit load.
const WordField kWordFields[] = {
    {"user record", 23, &PcboardRecord::getUserRecordNumber, &PcboardRecord::setUserRecordNumber},
    {"add time", 76, &PcboardRecord::getConferenceAddTime, &PcboardRecord::setConferenceAddTime},
    {"conference", 142, &PcboardRecord::getConferenceArea, &PcboardRecord::setConferenceArea},
};

// The low byte comes first: 0x01 0x02 is 1 + 2 * 256 = 513. Reading and writing are tested apart,
// against literal bytes, because a getter and a setter that both swapped the bytes would still
// agree with each other.
TEST(PcboardRecord, WordsAreLittleEndianAndSigned) {
    const struct {
        unsigned char low, high;
        std::int16_t value;
    } cases[] = {{0xFF, 0xFF, -1},
                 {0x01, 0x02, 513},
                 {0x00, 0x80, -32768},
                 {0xFF, 0x7F, 32767},
                 {0x00, 0x00, 0}};
    for (const WordField& f : kWordFields) {
        for (const auto& c : cases) {
            PcboardRecord read = patterned();
            auto* bytes = reinterpret_cast<unsigned char*>(&read);
            bytes[f.offset] = c.low;
            bytes[f.offset + 1] = c.high;
            EXPECT_EQ((read.*f.get)(), c.value) << f.name;

            const PcboardRecord before = patterned();
            PcboardRecord written = before;
            (written.*f.set)(c.value);
            EXPECT_EQ(raw(written)[f.offset], c.low) << f.name;
            EXPECT_EQ(raw(written)[f.offset + 1], c.high) << f.name;
            expectOnlyFieldChanged(before, written, f.offset, 2);
        }
    }
}

// All fields are set on one record before the first is read, so a setter that overwrites a field
// set earlier is caught here.
TEST(PcboardRecord, EveryFieldRoundTripsWithoutDisturbingTheReservedBytes) {
    const PcboardRecord before = patterned();
    PcboardRecord record = before;
    record.setSysopFlag('S');
    record.setConnectSpeed("28800");
    record.setUserRecordNumber(1234);
    record.setFirstName("JOHN");
    record.setPassword("SECRET");
    record.setConferenceByte(-5);
    record.setConferenceAddTime(-300);
    record.setLanguageExt(".DE");
    record.setFullName("JOHN DOE");
    record.setNodeNumber(7);
    record.setCommPort('2');
    record.setAnsiFlag(1);
    record.setExitedToDosFlag(-1);
    record.setConferenceArea(-2);

    EXPECT_EQ(record.getSysopFlag(), 'S');
    EXPECT_EQ(record.getConnectSpeed(), "28800");
    EXPECT_EQ(record.getUserRecordNumber(), 1234);
    EXPECT_EQ(record.getFirstName(), "JOHN           ");
    EXPECT_EQ(record.getPassword(), "SECRET      ");
    EXPECT_EQ(record.getConferenceByte(), -5);
    EXPECT_EQ(record.getConferenceAddTime(), -300);
    EXPECT_EQ(record.getLanguageExt(), ".DE ");
    EXPECT_EQ(record.getFullName(), "JOHN DOE                 ");
    EXPECT_EQ(record.getNodeNumber(), 7);
    EXPECT_EQ(record.getCommPort(), '2');
    EXPECT_EQ(record.getAnsiFlag(), 1);
    EXPECT_EQ(record.getExitedToDosFlag(), -1);
    EXPECT_EQ(record.getConferenceArea(), -2);

    // The 71 bytes no accessor owns.
    const std::pair<std::size_t, std::size_t> reserved[] = {
        {0, 7},     {9, 17},    {52, 64},   {66, 75},   {78, 79},
        {109, 110}, {112, 124}, {126, 127}, {129, 138}, {140, 141}};
    // Guards the table of ranges: 71 reserved bytes and the 73 bytes of the fields make up the 144
    // of the record, so a mistyped range shows in the count.
    std::size_t count = 0;
    for (const auto& range : reserved) {
        // Both ends are inclusive here, so {0, 7} stands for eight bytes.
        for (std::size_t i = range.first; i <= range.second; ++i, ++count) {
            EXPECT_EQ(raw(record)[i], raw(before)[i]) << "reserved byte " << i;
        }
    }
    EXPECT_EQ(count, 71U);
}

TEST(PcboardRecord, MinutesLeftReadAsADayAtMostAndAnHourForNone) {
    const struct {
        int stored;
        int read;
    } cases[] = {{0, 60},      {1, 1},       {45, 45},     {1440, 1440},
                 {1441, 1440}, {1500, 1440}, {9999, 1440}, {65535, 1440}};
    for (const auto& c : cases) {
        PcboardRecord record{};
        auto* bytes = reinterpret_cast<unsigned char*>(&record);
        bytes[109] = static_cast<unsigned char>(c.stored & 0xFF);
        bytes[110] = static_cast<unsigned char>(c.stored >> 8);
        EXPECT_EQ(minutesLeftReading(record), c.read) << c.stored;
    }
}

// The # characters that remain show where the copy stopped: abc at width 5 writes three letters
// and two blanks, adds no terminator and leaves ###. A width of zero or less writes nothing. A
// zero byte ends the source, and the rest of the width is filled with blanks.
TEST(PadCopy, WritesExactlyWidthCharacters) {
    const struct {
        std::string source;
        int width;
        std::string expected; // the destination after the copy
    } cases[] = {
        {"abc", 0, "########"}, {"abc", 5, "abc  ###"},  {"abcdef", 3, "abc#####"},
        {"", 4, "    ####"},    {"abc", -2, "########"}, {std::string("a\0c", 3), 3, "a  #####"},
    };
    for (const auto& c : cases) {
        char dest[9] = "########";
        padCopy(dest, c.source, c.width);
        EXPECT_EQ(std::string(dest, 8), c.expected) << c.source << "/" << c.width;
    }
}

} // namespace
