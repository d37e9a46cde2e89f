// Name/value data objects and byte buffers.
#pragma once
#include "outside/brisk/KrString.h"

// {3E7A1C52-8B0D-4F6E-A2C9-5D41E07B9F13}
inline constexpr IID IID_IKrData = MakeGuid(0x3E7A1C52, 0x8B0D, 0x4F6E, 0xA2, 0xC9, 0x5D, 0x41, 0xE0, 0x7B, 0x9F, 0x13);
// {9C2F4B60-1D3E-4A85-B7F0-2E6C8A5D1B74}
inline constexpr IID IID_IKrBuffer = MakeGuid(0x9C2F4B60, 0x1D3E, 0x4A85, 0xB7, 0xF0, 0x2E, 0x6C, 0x8A, 0x5D, 0x1B, 0x74);

// Values by name (names compare exactly); each name holds an integer or a text. Thread-safe.
struct IKrData : IUnknown {
  virtual HRESULT SetInt(const WCHAR* name, LONGLONG value) = 0;
  // S_OK; E_INVALIDARG without a name or out place; E_FAIL when missing or not an integer.
  virtual HRESULT GetInt(const WCHAR* name, LONGLONG* value) = 0;
  virtual HRESULT SetString(const WCHAR* name, const WCHAR* value) = 0;
  // A new BSTR that the caller frees; E_FAIL when missing or not a text.
  virtual HRESULT GetString(const WCHAR* name, BSTR* value) = 0;
  virtual BOOL Has(const WCHAR* name) = 0;
  virtual HRESULT Remove(const WCHAR* name) = 0;
  virtual UINT GetCount() = 0;
  virtual void Clear() = 0;
};

// A growable run of bytes. Thread-safe for single calls; the pointer of GetData stays valid
// until the next change.
struct IKrBuffer : IUnknown {
  virtual HRESULT SetData(const BYTE* data, UINT size) = 0;
  virtual HRESULT Append(const BYTE* data, UINT size) = 0;
  virtual const BYTE* GetData() = 0;
  virtual UINT GetSize() = 0;
  virtual void Clear() = 0;
};

namespace Util::Data {
// A new empty object with one reference in *out. E_POINTER without out.
KR_API HRESULT CreateKrData(IKrData** out);
KR_API HRESULT CreateKrBuffer(IKrBuffer** out);
}  // namespace Util::Data
