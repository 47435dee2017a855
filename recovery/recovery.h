// Recovery of one file out of the scanned tree of a drive.
#pragma once

#include "base/text.h"

class IDriveInfo;

class IRecovery {
public:
    virtual ~IRecovery() = default;
    // A host file-transfer result code.
    virtual int Recover(const WString& remoteName, const WString& localName, IDriveInfo* drive) = 0;
};

class CRecovery : public IRecovery {
public:
    int Recover(const WString& remoteName, const WString& localName, IDriveInfo* drive) override;
};
