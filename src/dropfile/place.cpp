#include "dropfile/place.h"

#include "hostrec/record_file.h"
#include "launcher/child_launch.h"
#include "platform/console.h"
#include "platform/file.h"

std::string placeDropfile(std::string_view text, const std::string& name,
                          const std::optional<std::string>& dir, bool lower, const char* ownerOf) {
    std::string path = dir ? *dir + "/" + name : name;
    if (!lower) {
        const std::vector<std::string> matches = platform::matchCaseBlind(path);
        if (matches.size() > 1) {
            return "cannot write " + path +
                   ": several files differ from it only in case: " + nameList(matches);
        }
        if (matches.size() == 1) {
            path = matches[0];
        }
    }
    // Replaced like REMOTE.INF: a door never reads half a file.
    const platform::OpenFailure failure = platform::replaceFile(
        path.c_str(), platform::toDosText(text), platform::FileMode::OwnerOnly,
        platform::Existing::ReplaceWritable, platform::Swap::RemoveThenLink, ownerOf);
    if (failure != platform::OpenFailure::None) {
        return "cannot write " + path + ": " + describeRecordError({failure});
    }
    return "";
}
