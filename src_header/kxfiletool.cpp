// The option table and its operations. All texts and value arrays are static data; lookups
// are linear scans with exact, case-sensitive comparison; nothing allocates.
#include "src_header/kxfiletool.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace velmora {
namespace {

template <std::size_t N>
constexpr Param ListRow(const char* name, const Choices<N>& choices, std::int16_t defaultIndex) {
  return Param{
      name,        static_cast<std::int16_t>(N), choices.names.data(), choices.values.data(), 0,
      defaultIndex};
}

constexpr Param NumberRow(const char* name, std::int16_t defaultValue) {
  return Param{name, 0, nullptr, nullptr, defaultValue, -1};
}

// Parses the decimal number at the start of `text` the way the rc file writes numbers and
// keeps its low 16 bits: accumulating modulo 2^16 gives exactly those bits for any length.
std::int16_t LowBitsOfDecimal(const char* text) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
    ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    ++p;
  }
  std::uint16_t bits = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    bits = static_cast<std::uint16_t>(bits * 10u + static_cast<unsigned>(*p - '0'));
  }
  if (negative) bits = static_cast<std::uint16_t>(0u - bits);
  return static_cast<std::int16_t>(bits);
}

// The check behind GetPjpInnerValue stays on in every build, so it cannot go through
// assert(); the message has the C library's assertion format.
[[noreturn]] void FailChoiceAssertion(int line, const char* function) {
  std::fprintf(stderr, "src_header/kxfiletool:%d: %s: Assertion `pParam->nIndex >= 0' failed.\n",
               line, function);
  std::abort();
}

// The table at program start, built at compile time.
constexpr RcInfo DefaultRcInfo() {
  return RcInfo{
      {},
      kParamCount,
      {
          ListRow("MediaType", kMediaTypeChoices, 0),
          ListRow("PageSize", kPageSizeChoices, 0),
          ListRow("InputSlot", kInputSlotChoices, 0),
          ListRow("KXResolution", kResolutionChoices, 1),  // "Fine", the second choice
          NumberRow("Copies", 1),
          ListRow("Collate", kOffOnChoices, 0),
          ListRow("KXReverse", kOffOnChoices, 0),
          ListRow("KXMonoColor", kMonoColorChoices, 0),
          ListRow("KXColorMatching", kColorMatchingChoices, 0),
          ListRow("KXGray", kOffOnChoices, 0),
          ListRow("KXEnhanceBlkPrt", kOffOnChoices, 0),
          ListRow("TonerSaveMode", kOffOnChoices, 0),
          ListRow("KXImproveOutput", kImproveOutputChoices, 0),
          NumberRow("Brightness", 0),
          NumberRow("Contrast", 0),
          NumberRow("RedKey", 0),
          NumberRow("GreenKey", 0),
          NumberRow("BlueKey", 0),
          NumberRow("Saturation", 0),
          ListRow("KXDuplex", kDuplexChoices, 0),
          ListRow("KXSkipBlank", kOffOnChoices, 0),
          ListRow("Language", kLanguageChoices, 0),
      },
  };
}

}  // namespace

constinit const RcInfo kDefaultRcInfo = DefaultRcInfo();
constinit RcInfo gRcInfo = DefaultRcInfo();

const char* GetParamValueName(const char* pszName, const RcInfo* pRcInfo) {
  for (int i = 0; i < kParamCount; ++i) {
    const Param* pParam = &pRcInfo->pParams[i];
    if (std::strcmp(pParam->pszName, pszName) != 0) continue;
    if (pParam->nIndex < 0 || pParam->nIndex >= pParam->nItemCount) return nullptr;
    return pParam->ppszValueNames[pParam->nIndex];
  }
  return nullptr;
}

int SetListParam(int nIndex, const char* pszBuf, RcInfo* pRcInfo) {
  if (nIndex < 0 || nIndex >= kParamCount) return -1;
  Param* pParam = &pRcInfo->pParams[nIndex];
  for (std::int16_t i = 0; i < pParam->nItemCount; ++i) {
    if (std::strcmp(pParam->ppszValueNames[i], pszBuf) == 0) {
      pParam->nIndex = i;
      return 0;
    }
  }
  return -1;
}

int SetNumericalParam(int nIndex, const char* pszBuf, RcInfo* pRcInfo) {
  if (nIndex < 0 || nIndex >= kParamCount) return -1;
  pRcInfo->pParams[nIndex].nValue = LowBitsOfDecimal(pszBuf);
  return 0;
}

std::int16_t GetPjpInnerValue(int nIndex, const RcInfo* pRcInfo) {
  const Param* pParam = &pRcInfo->pParams[nIndex];
  if (!(pParam->nIndex >= 0)) FailChoiceAssertion(__LINE__, __func__);
  return pParam->pnInnerValues[pParam->nIndex];
}

}  // namespace velmora
