// What other subsystems may call of the transaction program: the program
// itself, card-data parsing, the batch line and batch files, the
// saved-request stack, the batch record search, the operation file names,
// the counter file, the form routine and the receipts (printer backends,
// receipt printing and the receipt builder with its services).
#pragma once

#include "txn/batch_append.h"
#include "txn/batch_line.h"
#include "txn/batch_search.h"
#include "txn/card_parse.h"
#include "txn/check_step.h"
#include "txn/counter_file.h"
#include "txn/op_data_file.h"
#include "txn/printer_backend.h"
#include "txn/receipt_builder.h"
#include "txn/receipt_printer.h"
#include "txn/receipt_printing.h"
#include "txn/saved_requests.h"
#include "txn/showf.h"
#include "txn/transaction_program.h"
