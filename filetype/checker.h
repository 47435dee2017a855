// The file-type checker: answers whether some bytes look like the beginning
// of a file with a given extension, from the signature database.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/text.h"

class CFTChecker {
public:
    enum class Role {
        Standalone,  // loads nothing by itself
        Module,      // the library's instance: loads the built-in database at
                     // construction and is what FileTypeChecker() returns
    };

    explicit CFTChecker(Role role = Role::Standalone);
    virtual ~CFTChecker();
    CFTChecker(const CFTChecker&) = delete;
    CFTChecker& operator=(const CFTChecker&) = delete;

    // Loads the database compiled into the library.
    bool LoadDatabase();
    // Loads a database image that the caller keeps alive as long as this
    // object uses it. Fails, leaving nothing loaded, when the image does not
    // start with the magic or its records do not fit inside it.
    bool LoadDatabase(const uint8_t* image, size_t size);

    bool Loaded() const { return image_ != nullptr; }
    uint32_t RecordCount() const { return recordCount_; }

    // The extension of a file name as the database keys it: the part after
    // the dot that the system's path library finds, lower-cased; empty when
    // the name has none.
    static WString ExtensionForMatch(const WString& fileName);

    // True when some record that lists `extension` has a rule that the first
    // `count` bytes pass. Reads nothing outside bytes[0, count). Safe to call
    // from any number of threads once loading is over.
    bool Match(const WString& extension, const uint8_t* bytes, size_t count) const;

    // The same for an extension already in the ANSI code page.
    bool MatchAnsi(const std::string& extension, const uint8_t* bytes, size_t count) const;

    // The numbers of the records that list `extension`, in order; Match
    // over them alone (MatchRecords) answers as Match does, without looking
    // through the whole database again for each file of one type.
    std::vector<uint32_t> RecordsListing(const WString& extension) const;
    bool MatchRecords(const std::vector<uint32_t>& records, const uint8_t* bytes, size_t count) const;

private:
    struct Span {
        const uint8_t* data;
        size_t size;
    };
    Span RecordBody(uint32_t index) const;

    const uint8_t* image_ = nullptr;
    uint32_t recordCount_ = 0;
    std::vector<const uint8_t*> bodies_;  // each record's first byte after its length
    bool module_ = false;
};

// The library's checker. Before it is made or after it is gone, an empty
// checker that matches nothing.
const CFTChecker& FileTypeChecker();
// True when the library's checker loaded its database.
bool FileTypeDatabaseLoaded();
