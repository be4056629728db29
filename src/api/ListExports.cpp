// List exports: sessions, devices and signals of the library, and a device's available signal paths.

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "api/ExportFrame.h"
#include "api/ListSnapshot.h"
#include "core/DeviceData.h"
#include "qel_stream.h"

using namespace Stream::Export;

namespace
{
using Stream::CListSnapshot;

// The value at MaxNum in the entry record; nothing for a null pointer.
struct CountAt
{
    const std::size_t* Count;
};

std::ostream& operator<<(std::ostream& Out, CountAt Value)
{
    if (Value.Count != nullptr)
        Out << *Value.Count;
    return Out;
}

// Both counts are needed; the buffer only when entries are to be written.
bool IsUsable(const void* Buffer, const std::size_t* MaxNum, const std::size_t* NumAvailable)
{
    return MaxNum != nullptr && NumAvailable != nullptr && (Buffer != nullptr || *MaxNum == 0);
}

// At most the field's size less one characters, then a NUL; the bytes after it stay untouched.
template <std::size_t N>
void CopyText(char (&Field)[N], const std::string& Text)
{
    const std::size_t Length = std::min(Text.size(), N - 1);
    std::memcpy(Field, Text.data(), Length);
    Field[Length] = '\0';
}

// Each field is written on its own, so that the reserved bytes are never touched.
void WriteEntry(QEL_Stream_SessionListEntry& Out, const CListSnapshot::SessionEntry& In)
{
    Out.SesId = In.SesId;
    Out.NumDevices = In.NumDevices;
    Out.NumSignals = In.NumSignals;
    Out.SumSampleRateFreq = In.SumSampleRateFreq;
    Out.SumDataRate = In.SumDataRate;
}

void WriteEntry(QEL_Stream_DeviceListEntry& Out, const CListSnapshot::DeviceEntry& In)
{
    Out.SesId = In.SesId;
    Out.DevId = In.DevId;
    CopyText(Out.CommandAddress, In.Command.Address);
    Out.CommandPort = In.Command.Port;
    CopyText(Out.DataAddress, In.Data.Address);
    Out.DataPort = In.Data.Port;
    Out.NumSignals = In.NumSignals;
    Out.SumSampleRateFreq = In.SumSampleRateFreq;
    Out.SumDataRate = In.SumDataRate;
}

void WriteEntry(QEL_Stream_SignalListEntry& Out, const CListSnapshot::SignalEntry& In)
{
    Out.SesId = In.SesId;
    Out.DevId = In.DevId;
    Out.SigId = In.SigId;
    CopyText(Out.Path, In.Path);
    Out.SampleRateFreq = In.SampleRateFreq;
    Out.DataRate = In.DataRate;
    CopyText(Out.Unit, In.Unit);
}

// The count, the lowered maximum and exactly that many entries, all from one snapshot.
template <typename Entry, typename Item>
void WriteList(Entry* Buffer, std::size_t* MaxNum, std::size_t* NumAvailable, const std::vector<Item>& Items)
{
    const std::size_t Count = std::min(*MaxNum, Items.size());
    for (std::size_t Index = 0; Index < Count; ++Index)
        WriteEntry(Buffer[Index], Items[Index]);
    *NumAvailable = Items.size();
    *MaxNum = Count;
}

// The three plain lists: no records, no state check; only a null count pointer fails.
template <typename Entry, typename Pick>
int ReadList(const char* Function, Entry* Buffer, std::size_t* MaxNum, std::size_t* NumAvailable, Pick&& Items)
{
    return Guard(Function, kBadArgument, [&] {
        if (!IsUsable(Buffer, MaxNum, NumAvailable))
            return kBadArgument;
        const CListSnapshot Snapshot(System());
        WriteList(Buffer, MaxNum, NumAvailable, Items(Snapshot));
        return 0;
    });
}

// Count and copy under the paths' one lock, so the count left at MaxNum is the count copied.
int CopyPaths(const CDevice& Device, char (*SignalPaths)[128], std::size_t* MaxNum, std::size_t* NumAvailable)
{
    const std::size_t Max = *MaxNum;
    std::size_t Available = 0;
    bool HasData = false;
    Device.ReadDataObject([&](const Stream::CDeviceData& Data) {
        Available = Data.CopyAvailableSignalPaths(SignalPaths, Max);
        HasData = true;
    });
    if (!HasData)
        return kWrongState;
    *NumAvailable = Available;
    *MaxNum = std::min(Max, Available);
    return 0;
}
}  // namespace

extern "C" {

QEL_STREAM_API int QEL_Stream_ReadSessionsList(QEL_Stream_SessionListEntry* Sessions, size_t* MaxNum,
                                               size_t* NumAvailable)
{
    return ReadList(
        __func__, Sessions, MaxNum, NumAvailable,
        [](const CListSnapshot& Snapshot) -> const auto& { return Snapshot.Sessions(); });
}

QEL_STREAM_API int QEL_Stream_ReadDevicesList(QEL_Stream_DeviceListEntry* Devices, size_t* MaxNum, size_t* NumAvailable)
{
    return ReadList(
        __func__, Devices, MaxNum, NumAvailable,
        [](const CListSnapshot& Snapshot) -> const auto& { return Snapshot.Devices(); });
}

QEL_STREAM_API int QEL_Stream_ReadSignalsList(QEL_Stream_SignalListEntry* Signals, size_t* MaxNum, size_t* NumAvailable)
{
    return ReadList(
        __func__, Signals, MaxNum, NumAvailable,
        [](const CListSnapshot& Snapshot) -> const auto& { return Snapshot.Signals(); });
}

QEL_STREAM_API int QEL_Stream_ReadSessionDeviceSignalPathsList(int SesId, int DevId, char (*SignalPaths)[128],
                                                               size_t* MaxNum, size_t* NumAvailable)
{
    return Export(__func__, ReadCount(" NumAvailable: ", NumAvailable), In("SesId", SesId), In("DevId", DevId),
                  In("MaxNum", CountAt{MaxNum}), [&] {
                      if (!IsUsable(SignalPaths, MaxNum, NumAvailable))
                          return kBadArgument;
                      return WithDevice(SesId, DevId, {Stream::Initialized}, [&](CSession&, CDevice& Device) {
                          return CopyPaths(Device, SignalPaths, MaxNum, NumAvailable);
                      });
                  });
}

QEL_STREAM_API int QEL_Stream_ReadDeviceSignalPathsList(int DevId, char (*SignalPaths)[128], size_t* MaxNum,
                                                        size_t* NumAvailable)
{
    return QEL_Stream_ReadSessionDeviceSignalPathsList(0, DevId, SignalPaths, MaxNum, NumAvailable);
}

}  // extern "C"
