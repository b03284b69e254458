// The text forms that a test reads from another program: recorded paints
// and dialog control lists. Whatever comes in, parsing must not fail, and
// what it gives back must survive a second round trip.
#include <w95/ctl_dialogs.h>
#include <w95/gdi.h>

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<W95GdiPaint> paints = W95GdiParsePaints(text);
  std::string again = W95GdiFormatPaints(paints);
  std::vector<W95GdiPaint> back = W95GdiParsePaints(again);
  if (back.size() != paints.size()) std::abort();
  for (size_t i = 0; i < back.size(); ++i) {
    if (back[i].ops.size() != paints[i].ops.size()) std::abort();
    for (size_t k = 0; k < back[i].ops.size(); ++k)
      if (back[i].ops[k].text != paints[i].ops[k].text) std::abort();
  }
  w95ctl::zDialog d = w95ctl::ParseControls(text);
  (void)d.Find(1);
  (void)d.FindText("OK");
  return 0;
}
