// Module state of armwire_net, shared by its translation units: two sockets,
// one configuration, one selected arm. Callers may be on several threads, so
// the state is guarded by three locks, always taken in this order:
// gCommInProgressMutex, gDataInProgressMutex, gBroadcastInProgressMutex.
#pragma once

#include <netinet/in.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "CommunicationLayer.h"
#include "usbCommandList.h"

namespace Ethernet {
namespace Communication {

// Written only under the three locks: a running exchange reads its time-out
// from here.
extern EthernetCommConfig gEthernetCommConfig;
// Usable, unlocked, from the moment the library is loaded: a packet list sent
// before any initialisation takes them too.
// gCommInProgressMutex: a unicast exchange or packet list throughout, a
// discovery until 10 ms after its broadcast. gDataInProgressMutex: a unicast
// exchange or packet list. gBroadcastInProgressMutex: a discovery, broadcast
// to last reply. An initialisation takes all three.
extern std::mutex gCommInProgressMutex;
extern std::mutex gDataInProgressMutex;
extern std::mutex gBroadcastInProgressMutex;

extern int SendSocket;                 // commands to the selected arm, and their replies
extern int BroadcastSocket;            // the discovery broadcast and its replies
extern sockaddr_in AddrSendTo;         // the selected arm
extern sockaddr_in AddrSendToBcast;    // the broadcast address of the local subnet
extern sockaddr_in AddrRecvFrom;       // where SendSocket is bound
extern sockaddr_in AddrRecvFromBcast;  // where BroadcastSocket is bound
// Set by a successful initialisation, cleared by InitDataStructures; the
// exchanges, the discovery and the device entry points answer 1010 without it.
extern bool m_CommunicationInitialized;

// The receive time-out of the configuration in ms; 0 counts as 1000.
int TimeOutMs();
// Data bytes a request packet carries on the wire, from its own header.
std::size_t DatagramDataBytes(const Packet& p);
// Data bytes a reply's own header says this packet carries.
long ClaimedDataBytes(const Packet& p);
// Throws away whatever already waits on a socket.
void DrainSocket(int fd);
// Waits for one datagram until the deadline: its length, or -1 on time-out or
// error. Bytes of the buffer beyond the datagram read as zero.
long ReceiveUntil(int fd, unsigned char (&buffer)[ETH_PACKET_SIZE], sockaddr_in& from,
                  std::chrono::steady_clock::time_point deadline);
// A received datagram as the Packet it fills.
void ToPacket(const unsigned char (&buffer)[ETH_PACKET_SIZE], Packet& out);

enum class ReplyCheck { HeaderOnly, WholeShare };
// Whether the reply's IdPacket is checked (AnswersPacket).
enum class Numbered { No, Yes };
// The unicast exchange with the selected arm, without locks of its own (a
// packet list runs it under the two exchange locks). ID is not used.
Packet SendPacketInternal(int ID, Packet& packetOut, Packet& packetIn, int& result);
// The discovery broadcast and the collection of its replies, under its locks.
Packet SendBroadcastPacketInternal(Packet& packetOut, std::vector<Packet>& packetInList, int& result,
                                   std::vector<uint32_t>& ipAdresses, int& count);
// One unicast exchange with the selected arm under the two exchange locks.
void LockedExchange(Packet& packetOut, Packet& packetIn, int& result, ReplyCheck check = ReplyCheck::HeaderOnly,
                    Numbered numbered = Numbered::No);
// Forgets the reply a failed exchange left outstanding and the arms seen
// numbering their set acknowledgements: a new socket learns them anew. Under
// the two exchange locks.
void ForgetExchangeHistory();

}  // namespace Communication
}  // namespace Ethernet
