/*
 * Reads and writes the fields of the fixed-layout host record, where text is blank-filled with no
 * terminator added and words are two bytes, low byte first. Text passes through getText and
 * setText to padCopy, signed single bytes are read through widen, and words go through getWord and
 * setWord. Building words byte by byte keeps the stored order the same whatever the machine's own.
 * minutesLeftReading goes by offset instead of by field.
 */
#include "hostrec/pcboard_record.h"

namespace {

template <std::size_t N> std::string getText(const char (&field)[N]) {
    // The result has N characters whatever the field holds. Bytes from a NUL on turn into blanks,
    // so a five-byte field of "AB", NUL, "CD" reads as "AB" and three blanks.
    std::string text(N, '\0');
    padCopy(text.data(), std::string_view(field, N), static_cast<int>(N));
    return text;
}

template <std::size_t N> void setText(char (&field)[N], std::string_view text) {
    // The width is the array's own size, so longer text is cut to the field and shorter text
    // blanks out the rest of the old value.
    padCopy(field, text, static_cast<int>(N));
}

std::int16_t widen(unsigned char byte) {
    // The step through int8_t gives the byte its sign: 0xFF reads as -1, not 255, and
    // nodeNumberText depends on that to answer "0".
    return static_cast<std::int8_t>(byte);
}

std::int16_t getWord(const unsigned char (&field)[2]) {
    // Read as signed, 0xFF 0xFF gives -1, where hostWord would give 65535 for the same bytes.
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(field[0] | (field[1] << 8)));
}

void setWord(unsigned char (&field)[2], std::int16_t value) {
    const auto bits = static_cast<std::uint16_t>(value);
    field[0] = static_cast<unsigned char>(bits & 0xFFU);
    field[1] = static_cast<unsigned char>(bits >> 8U);
}

} // namespace

void padCopy(char* dest, std::string_view src, int width) {
    // This has to come before the cast below, which would turn a negative width into a huge limit.
    if (width <= 0) {
        return;
    }
    const auto limit = static_cast<std::size_t>(width);
    std::size_t i = 0;
    for (; i < limit && i < src.size() && src[i] != '\0'; ++i) {
        dest[i] = src[i];
    }
    for (; i < limit; ++i) {
        dest[i] = ' ';
    }
}

std::string PcboardRecord::getFullName() const {
    return getText(fullName);
}
std::string PcboardRecord::getFirstName() const {
    return getText(firstName);
}
std::string PcboardRecord::getConnectSpeed() const {
    return getText(connectSpeed);
}
std::string PcboardRecord::getPassword() const {
    return getText(password);
}
std::string PcboardRecord::getLanguageExt() const {
    return getText(languageExt);
}
void PcboardRecord::setFullName(std::string_view text) {
    setText(fullName, text);
}
void PcboardRecord::setFirstName(std::string_view text) {
    setText(firstName, text);
}
void PcboardRecord::setConnectSpeed(std::string_view text) {
    setText(connectSpeed, text);
}
void PcboardRecord::setPassword(std::string_view text) {
    setText(password, text);
}
void PcboardRecord::setLanguageExt(std::string_view text) {
    setText(languageExt, text);
}

char PcboardRecord::getSysopFlag() const {
    return sysopFlag;
}
std::int16_t PcboardRecord::getNodeNumber() const {
    return widen(nodeNumber);
}
std::int16_t PcboardRecord::getCommPort() const {
    return widen(commPort);
}
std::int16_t PcboardRecord::getAnsiFlag() const {
    return widen(ansiFlag);
}
std::int16_t PcboardRecord::getConferenceByte() const {
    return widen(conferenceByte);
}
std::int16_t PcboardRecord::getExitedToDosFlag() const {
    return widen(exitedToDosFlag);
}
void PcboardRecord::setSysopFlag(char value) {
    sysopFlag = value;
}
void PcboardRecord::setNodeNumber(std::int8_t value) {
    nodeNumber = static_cast<unsigned char>(value);
}
void PcboardRecord::setCommPort(std::int8_t value) {
    commPort = static_cast<unsigned char>(value);
}
void PcboardRecord::setAnsiFlag(std::int8_t value) {
    ansiFlag = static_cast<unsigned char>(value);
}
void PcboardRecord::setConferenceByte(std::int8_t value) {
    conferenceByte = static_cast<unsigned char>(value);
}
void PcboardRecord::setExitedToDosFlag(std::int8_t value) {
    exitedToDosFlag = static_cast<unsigned char>(value);
}

std::int16_t PcboardRecord::getUserRecordNumber() const {
    return getWord(userRecordNumber);
}
std::int16_t PcboardRecord::getConferenceAddTime() const {
    return getWord(conferenceAddTime);
}
std::int16_t PcboardRecord::getConferenceArea() const {
    return getWord(conferenceArea);
}
void PcboardRecord::setUserRecordNumber(std::int16_t value) {
    setWord(userRecordNumber, value);
}
void PcboardRecord::setConferenceAddTime(std::int16_t value) {
    setWord(conferenceAddTime, value);
}
void PcboardRecord::setConferenceArea(std::int16_t value) {
    setWord(conferenceArea, value);
}

int minutesLeftReading(const PcboardRecord& record) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(&record);
    // These are the two bytes that kMinutesLeft names and setHostWord fills on import, so the
    // offsets here and there must agree.
    const int stored = bytes[109] | (bytes[110] << 8);
    constexpr int kDay = 1440;
    // A stored 0 counts as no value and gives an hour, and more than a day is held to a day: 0xDC
    // 0x05 is 1500 and gives 1440.
    return stored == 0 ? 60 : stored > kDay ? kDay : stored;
}
