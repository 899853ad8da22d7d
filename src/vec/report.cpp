// The sink of the library's report lines.
#include <cstdarg>
#include <cstdio>
#include <string>

#include "graeffe/classic/vec.h"

namespace graeffe {

namespace {

ReportTarget current = {true, nullptr, nullptr};

}  // namespace

// A null sink silences report(), because to_stdout is then false; otherwise context is handed back
// to the sink with each text.
void setreportsink(ReportSink sink, void *context) { current = ReportTarget{false, sink, context}; }

void resetreportsink() { current = ReportTarget{true, nullptr, nullptr}; }

ReportTarget currentreportsink() { return current; }

void restorereportsink(ReportTarget target) { current = target; }

void report(const char *format, ...) {
  const ReportTarget sink = current;
  if (!sink.to_stdout && sink.sink == nullptr) {
    return;
  }
  va_list args;
  va_start(args, format);
  if (sink.to_stdout) {
    // Straight into stdout's buffer, in order with the programs' own lines.
    std::vprintf(format, args);
  } else {
    // The measuring pass uses up the list it reads, so it gets a copy and args stays valid for the
    // second pass.
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, again);
    va_end(again);
    // A negative length, vsnprintf's error result, gives an empty text. The terminator goes into
    // the string's own extra byte, hence size() + 1.
    std::string text(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
    std::vsnprintf(text.data(), text.size() + 1, format, args);
    sink.sink(text.c_str(), sink.context);
  }
  va_end(args);
}

}  // namespace graeffe
