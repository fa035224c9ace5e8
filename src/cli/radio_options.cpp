#include "radio_options.h"

#include "serial_lib/base/texts.h"

namespace lora::cli {

LoraRadio radio_from(const Options& o, long long default_bw)
{
    LoraRadio r;
    r.sf = static_cast<int>(o.integer("sf", 7, 7, 12));
    r.bw_khz = static_cast<double>(o.integer("bw", default_bw, 125, 500));
    if (r.bw_khz != 125 && r.bw_khz != 250 && r.bw_khz != 500)
        throw UsageError(ltr("cli", "--bw 必須是 125、250 或 500"));
    r.cr = static_cast<int>(o.integer("cr", 5, 5, 8)) - 4;
    r.preamble = static_cast<int>(o.integer("preamble", 8, 6, 65535));
    return r;
}

RegionRule region_from(const Options& o)
{
    if (o.value("duty") && o.value("dwell"))
        throw UsageError(ltr("cli", "--duty 與 --dwell 不能一起使用"));
    if (o.value("duty"))
        return RegionRule::duty_cycle(o.real("duty", 100.0, 0.001, 100.0));
    if (o.value("dwell"))
        return RegionRule::dwell(o.real("dwell", 400.0, 1.0, 100000.0));
    return RegionRule::none_rule();
}

std::set<std::string> with_radio(std::set<std::string> names)
{
    names.insert({"sf", "bw", "cr", "preamble"});
    return names;
}

}  // namespace lora::cli
