// What other subsystems may call of the transaction program: card-data
// parsing, the batch line and batch files, the saved-request stack, the
// batch record search, the operation file names and the counter file.
#pragma once

#include "txn/batch_append.h"
#include "txn/batch_line.h"
#include "txn/batch_search.h"
#include "txn/card_parse.h"
#include "txn/counter_file.h"
#include "txn/op_data_file.h"
#include "txn/saved_requests.h"
