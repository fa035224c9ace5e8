#pragma once

// the link library: everything needed to drive and evaluate a pair of UART LoRa modules
// without the window

#include "bytes.h"
#include "texts.h"
#include "link_texts.h"
#include "link_timing.h"
#include "stamp.h"
#include "serial_pair.h"
#include "thread_safe_queue.h"
#include "debug_logger.h"
#include "file_transfer.h"
#include "packet.h"
#include "pacing.h"
#include "packet_test_counter.h"
#include "rate_sweep.h"
#include "test_sender.h"
#include "utf8_path.h"
#include "lora_model.h"
#include "sim_registry.h"
