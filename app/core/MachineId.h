// The machine identifier: the MD5 digest of the preferred network adapter's hardware address
// and the first readable disk's serial number, model and firmware revision, shown as a GUID
// text; a fresh random GUID when the machine has no hardware address.
#pragma once
#include <array>
#include <string>
#include <string_view>

#include "platform/sysinfo/devices.h"
#include "platform/win/types.h"

// One-shot MD5 (RFC 1321) of length bytes; incremental digests: platform::crypto::Digest.
void MD5Digest(BYTE out[16], const void* data, int length);

// The identifier; the readers look under roots (the live system by default).
void GetMachineGuid(BYTE out[16], const platform::sysinfo::Roots& roots = {});
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" of 16 bytes taken as a GUID structure (38 characters).
std::string MachineGuidText(const BYTE id[16]);

// The preferred adapter's hardware address; FALSE (mac all zero) when none is found.
BOOL GetMacAddress(BYTE mac[6], const platform::sysinfo::Roots& roots = {});
// 12 lower-case hexadecimal digits.
std::string GetMacAddressHex(const BYTE mac[6]);
// Rank of an adapter by its connection entry: 0 wired on PCI, 1 wireless, 2 other wired,
// 3 no entry.
int AdapterRank(DWORD mediaSubType, std::string_view pnpInstanceId);

// Serial number, model and firmware revision of the first disk that yields them: IDENTIFY
// data of each drive first, then each drive's storage properties. FALSE when none does.
BOOL GetDiskSerial(std::string* serial, std::string* model, std::string* firmware,
                   const platform::sysinfo::Roots& roots = {});

// The three texts of IDENTIFY data (256 little-endian words): serial words 10-19, firmware
// 23-26, model 27-46, each word high byte first, trailing spaces removed.
void ParseIdentifyData(const std::array<BYTE, 512>& data, std::string* serial, std::string* model,
                       std::string* firmware);
// A serial number as the storage property query gives it: hexadecimal text (white space
// counting as '0') decoded into characters unless it holds a non-hexadecimal character or
// decodes to a non-printable one; then, for text in raw IDENTIFY byte order (swapPairs), the
// characters swapped in pairs; leading and trailing white space removed.
std::string DecodeStorageSerial(std::string_view text, bool swapPairs);
