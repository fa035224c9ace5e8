#pragma once

// what the window and the command line say about the terminal's input and sends

#include "serial_lib/terminal/terminal_input.h"
#include "serial_lib/terminal/terminal_session.h"

#include <string>

namespace lora {

// "第 3 個字元 'é' 不在 Latin-1 之內" and the like: what is wrong with the typed input, where
std::string terminal_input_fault_text(const TerminalInputFault& fault);

// how a send or a sequence ended: "已送出 120 bytes", "已停止 (送出 64 / 120 bytes)", …
std::string terminal_send_result_text(const TerminalSendResult& result, std::size_t total);

}  // namespace lora
