// Recoverability questions on a FAT volume: the clusters standard recovery
// reads for an erased file (from its start cluster on, one after another)
// and the live map from the existing files and folders of the scanned tree
// along their chains in the allocation table.
#pragma once

#include <memory>

#include "model/recoverability.h"

class CFsFAT;

std::unique_ptr<IRecoverability> MakeFatRecoverability(CFsFAT* fs, IFsOperation* operation);
