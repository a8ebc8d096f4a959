// The computational functions of portavo's Xcos blocks, which Xcos's
// simulator calls by name (type 4: the block and the phase). Their interface
// functions, which make the blocks and their dialogs, are in the toolbox's
// macros (PORTAVO_QUERY.sci, PORTAVO_RECEIVE.sci, PORTAVO_SEND.sci), which
// lay the parameters out as block_parameters.h reads them.
//
// blocks/ holds them, one file per block, and what they share:
// block_port.* (the ports that the blocks of a simulation share, opened at
// its start and closed at its end), block_parameters.* (the dialog's
// settings as the block carries them, and the way a block's errors stop the
// simulation), numbers_in_text.* (the numbers of an answer or a line).
// They reach the device through the same seam as the commands, and share
// the commands' line reads and writes (commands/line_io.h) and binary
// layouts (commands/binary_layout.h).
#pragma once

#include "host/scicos_host.h"
#include "host/scilab_host.h"

PORTAVO_EXPORT void portavo_query_block(scicos_block* block, int flag);
PORTAVO_EXPORT void portavo_receive_block(scicos_block* block, int flag);
PORTAVO_EXPORT void portavo_send_block(scicos_block* block, int flag);
