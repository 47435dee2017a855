// Writing the recovered outputs of one file.
#pragma once

#include "base/text.h"
#include "model/file_system.h"

class IFsObject;
class IFsOperation;

// Writes one output per reader: the first under `localName`, each further one
// as a numbered variant beside it. False when the first could not be written.
bool WriteRecoveredOutputs(const ContentReaders& readers, const WString& localName, IFsOperation* operation);

// Recovers `object` (null when the drive found none) of the scanned tree
// `fs` to `targetPath`; a host file result code (OK, not found or user
// abort). The drive looks the object up after the first progress report.
int RecoverObject(IFsObject* object, IFileSystem* fs, IFsOperation* operation, const WString& targetPath);
