// Recoverability questions on an exFAT volume: the clusters standard
// recovery reads for an erased file (its plan without smart reading) and the
// live map from the existing entry sets of the scanned tree, contiguous or
// along their chains.
#pragma once

#include <memory>

#include "model/recoverability.h"

class CFsExFAT;

std::unique_ptr<IRecoverability> MakeExfatRecoverability(CFsExFAT* fs, IFsOperation* operation);
