// Recoverability questions on an NTFS volume: the clusters standard recovery
// reads for an erased file (its unnamed $DATA as its record holds it now;
// resident data has none) and the live map from the runs of every in-use
// record of the MFT, read again in large blocks.
#pragma once

#include <memory>

#include "model/recoverability.h"

class CFsNtfs;

std::unique_ptr<IRecoverability> MakeNtfsRecoverability(CFsNtfs* fs, IFsOperation* operation);
