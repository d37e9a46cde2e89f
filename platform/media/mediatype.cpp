#include <cstring>

#include "platform/media/baseclasses.h"

void FreeMediaType(AM_MEDIA_TYPE& mt) {
  if (mt.pbFormat) CoTaskMemFree(mt.pbFormat);
  mt.pbFormat = nullptr;
  mt.cbFormat = 0;
  if (mt.pUnk) mt.pUnk->Release();
  mt.pUnk = nullptr;
}

void DeleteMediaType(AM_MEDIA_TYPE* mt) {
  if (!mt) return;
  FreeMediaType(*mt);
  CoTaskMemFree(mt);
}

HRESULT CopyMediaType(AM_MEDIA_TYPE* dst, const AM_MEDIA_TYPE* src) {
  if (!dst || !src) return E_POINTER;
  *dst = *src;
  if (src->cbFormat && src->pbFormat) {
    dst->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(src->cbFormat));
    if (!dst->pbFormat) {
      dst->cbFormat = 0;
      return E_OUTOFMEMORY;
    }
    memcpy(dst->pbFormat, src->pbFormat, src->cbFormat);
  } else {
    dst->pbFormat = nullptr;
    dst->cbFormat = 0;
  }
  if (dst->pUnk) dst->pUnk->AddRef();
  return S_OK;
}

AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* src) {
  auto* mt = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
  if (!mt) return nullptr;
  if (FAILED(CopyMediaType(mt, src))) {
    CoTaskMemFree(mt);
    return nullptr;
  }
  return mt;
}

namespace platform::media {

CMediaType::CMediaType() {
  memset(static_cast<AM_MEDIA_TYPE*>(this), 0, sizeof(AM_MEDIA_TYPE));
  bFixedSizeSamples = TRUE;
  lSampleSize = 1;
}

CMediaType::CMediaType(const GUID& major, const GUID& sub) : CMediaType() {
  majortype = major;
  subtype = sub;
}

CMediaType::CMediaType(const AM_MEDIA_TYPE& mt) : CMediaType() { CopyMediaType(this, &mt); }
CMediaType::CMediaType(const CMediaType& mt) : CMediaType() { CopyMediaType(this, &mt); }

CMediaType& CMediaType::operator=(const AM_MEDIA_TYPE& mt) {
  if (&mt != this) {
    FreeMediaType(*this);
    CopyMediaType(this, &mt);
  }
  return *this;
}
CMediaType& CMediaType::operator=(const CMediaType& mt) { return *this = static_cast<const AM_MEDIA_TYPE&>(mt); }

CMediaType::~CMediaType() { FreeMediaType(*this); }

void CMediaType::Clear() {
  FreeMediaType(*this);
  *this = CMediaType();
}

BYTE* CMediaType::AllocFormatBuffer(ULONG size) {
  if (pbFormat) CoTaskMemFree(pbFormat);
  pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(size));
  cbFormat = pbFormat ? size : 0;
  if (pbFormat) memset(pbFormat, 0, size);
  return pbFormat;
}

void CMediaType::SetFormat(const GUID& formatType, const void* data, ULONG size) {
  formattype = formatType;
  if (AllocFormatBuffer(size) && data) memcpy(pbFormat, data, size);
}

bool CMediaType::IsPartiallySpecified() const {
  return majortype == GUID_NULL || subtype == GUID_NULL || formattype == GUID_NULL;
}

bool CMediaType::MatchesPartial(const AM_MEDIA_TYPE& p) const {
  if (p.majortype != GUID_NULL && p.majortype != majortype) return false;
  if (p.subtype != GUID_NULL && p.subtype != subtype) return false;
  if (p.formattype != GUID_NULL) {
    if (p.formattype != formattype) return false;
    if (p.cbFormat && (p.cbFormat != cbFormat || memcmp(p.pbFormat, pbFormat, cbFormat) != 0)) return false;
  }
  return true;
}

bool CMediaType::operator==(const AM_MEDIA_TYPE& o) const {
  return majortype == o.majortype && subtype == o.subtype && formattype == o.formattype && cbFormat == o.cbFormat &&
         (cbFormat == 0 || memcmp(pbFormat, o.pbFormat, cbFormat) == 0);
}

CMediaType MakeVideoType(const GUID& subtype, LONG width, LONG height, WORD bitCount, REFERENCE_TIME avgTimePerFrame) {
  CMediaType mt(MEDIATYPE_Video, subtype);
  auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(mt.AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
  mt.formattype = FORMAT_VideoInfo;
  if (!vih) return mt;
  vih->AvgTimePerFrame = avgTimePerFrame;
  vih->rcSource = RECT{0, 0, width, height};
  vih->rcTarget = vih->rcSource;
  BITMAPINFOHEADER& bih = vih->bmiHeader;
  bih.biSize = sizeof(BITMAPINFOHEADER);
  bih.biWidth = width;
  bih.biHeight = height;
  bih.biPlanes = 1;
  bih.biBitCount = bitCount;
  bool rgb = subtype == MEDIASUBTYPE_RGB24 || subtype == MEDIASUBTYPE_RGB32;
  bih.biCompression = rgb ? BI_RGB : subtype.Data1;
  DWORD size;
  if (rgb)
    size = static_cast<DWORD>(((width * bitCount + 31) / 32) * 4 * (height < 0 ? -height : height));
  else
    size = static_cast<DWORD>(static_cast<int64_t>(width) * (height < 0 ? -height : height) * bitCount / 8);
  bih.biSizeImage = size;
  mt.lSampleSize = size;
  mt.bFixedSizeSamples = rgb || subtype == MEDIASUBTYPE_YUY2 || subtype == MEDIASUBTYPE_I420;
  mt.bTemporalCompression = FALSE;
  if (avgTimePerFrame > 0) vih->dwBitRate = static_cast<DWORD>(int64_t(size) * 8 * UNITS / avgTimePerFrame);
  return mt;
}

CMediaType MakePcmAudioType(DWORD samplesPerSec, WORD channels, WORD bitsPerSample) {
  CMediaType mt(MEDIATYPE_Audio, MEDIASUBTYPE_PCM);
  WAVEFORMATEX wfx{};
  wfx.wFormatTag = WAVE_FORMAT_PCM;
  wfx.nChannels = channels;
  wfx.nSamplesPerSec = samplesPerSec;
  wfx.wBitsPerSample = bitsPerSample;
  wfx.nBlockAlign = static_cast<WORD>(channels * bitsPerSample / 8);
  wfx.nAvgBytesPerSec = wfx.nBlockAlign * samplesPerSec;
  wfx.cbSize = 0;
  mt.SetFormat(FORMAT_WaveFormatEx, &wfx, sizeof(wfx));
  mt.bFixedSizeSamples = TRUE;
  mt.lSampleSize = wfx.nBlockAlign;
  return mt;
}

const VIDEOINFOHEADER* VideoInfo(const AM_MEDIA_TYPE& mt) {
  if (mt.formattype != FORMAT_VideoInfo || mt.cbFormat < sizeof(VIDEOINFOHEADER) || !mt.pbFormat) return nullptr;
  return reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat);
}

const WAVEFORMATEX* WaveFormat(const AM_MEDIA_TYPE& mt) {
  if (mt.formattype != FORMAT_WaveFormatEx || mt.cbFormat < sizeof(WAVEFORMATEX) || !mt.pbFormat) return nullptr;
  return reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat);
}

void CopyName(WCHAR* dst, size_t count, const std::u16string& src) {
  if (!count) return;
  size_t n = std::min(count - 1, src.size());
  memcpy(dst, src.data(), n * sizeof(WCHAR));
  dst[n] = 0;
}

}  // namespace platform::media
