/*
 * Words the outcome of encoding and sending for the user. The faults and results carry positions
 * counted from 0, and the texts add 1 to lines, characters and steps. `fill` puts the listed
 * values in for %1, %2 and so on, so the order of each list must match its text.
 */
#include "serial_lib/terminal/terminal_texts.h"

#include "serial_lib/base/texts.h"

namespace lora {

namespace {

// "第 2 行第 5 個字元" (line only where the input has more than one)
std::string place_text(const TerminalInputFault& fault)
{
    if (fault.line > 0)
        return fill(ltr("terminal", "第 %1 行第 %2 個字元"), {std::to_string(fault.line + 1), std::to_string(fault.column + 1)});
    return fill(ltr("terminal", "第 %1 個字元"), {std::to_string(fault.column + 1)});
}

}  // namespace

std::string terminal_input_fault_text(const TerminalInputFault& fault)
{
    switch (fault.kind) {
    // A bare 0x prefix arrives here as well, with 0 as its number of digits.
    case TerminalInputFault::Kind::OddHexDigits:
        return fill(ltr("terminal", "十六進位數字要成對: %1起的一組有 %2 個數字"),
                    {place_text(fault), std::to_string(fault.digits)});
    case TerminalInputFault::Kind::NotHex:
        return fill(ltr("terminal", "%1 '%2' 不是十六進位數字 (0–9、A–F,以空白分隔)"), {place_text(fault), fault.character});
    case TerminalInputFault::Kind::OutsideLatin1:
        return fill(ltr("terminal", "%1 '%2' 不在 Latin-1 之內: 改用 UTF-8 或十六進位輸入"), {place_text(fault), fault.character});
    case TerminalInputFault::Kind::LineTooLong:
        // This fault concerns a whole line and carries no column, so it names the line itself and
        // does not use place_text.
        if (fault.line > 0)
            return fill(ltr("terminal", "第 %1 行有 %2 bytes,超過模組緩衝區的 %3 bytes"),
                        {std::to_string(fault.line + 1), std::to_string(fault.length), std::to_string(fault.limit)});
        return fill(ltr("terminal", "這一行有 %1 bytes,超過模組緩衝區的 %2 bytes"),
                    {std::to_string(fault.length), std::to_string(fault.limit)});
    }
    return {};
}

// `total` is used for the Stopped text alone. As `result.sent` counts over all steps, the total of
// a sequence has to cover all its steps too.
std::string terminal_send_result_text(const TerminalSendResult& result, std::size_t total)
{
    switch (result.end) {
    case TerminalSendEnd::Finished:
        return fill(ltr("terminal", "已送出 %1 bytes"), {std::to_string(result.sent)});
    case TerminalSendEnd::Stopped:
        return fill(ltr("terminal", "已停止 (送出 %1 / %2 bytes)"), {std::to_string(result.sent), std::to_string(total)});
    case TerminalSendEnd::Failed:
        return fill(ltr("terminal", "送出失敗 (已送出 %1 bytes): %2"), {std::to_string(result.sent), result.error});
    case TerminalSendEnd::BadInput:
        // The reason is worded by the function above; a result without a fault leaves that place
        // empty.
        return fill(ltr("terminal", "第 %1 步無法送出: %2"),
                    {std::to_string(result.step + 1), result.fault ? terminal_input_fault_text(*result.fault) : std::string()});
    }
    return {};
}

}  // namespace lora
