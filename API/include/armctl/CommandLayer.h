// Declarations of the command API shared by both command libraries: the
// command-layer result codes, the size constants and the library version.
#pragma once

#include <armctl/CommunicationRecords.h>

// ---- Result codes of the command layer -------------------------------------
#define ERROR_INIT_API 2001
#define ERROR_LOAD_COMM_DLL 2002
#define DYRA_NACK_FIRST 2003
#define DYRA_COMM_FAILED 2004
#define DYRA_NACK_NORMAL 2005
#define ERROR_INIT_COMM_METHOD 2006
#define ERROR_CLOSE_METHOD 2007
#define ERROR_GET_DEVICE_COUNT_METHOD 2008
#define ERROR_SEND_PACKET_METHOD 2009
#define ERROR_SET_ACTIVE_DEVICE_METHOD 2010
#define ERROR_GET_DEVICES_LIST_METHOD 2011
#define ERROR_SEMAPHORE_FAILED 2012
#define ERROR_SCAN_FOR_NEW_DEVICE 2013
#define ERROR_GET_ACTIVE_DEVICE_METHOD 2014
#define ERROR_OPEN_RS485_ACTIVATE 2015
#define ERROR_INVALID_PARAM 2100
#define ERROR_API_NOT_INITIALIZED 2101
#define ERROR_INIT_DATA_STRUCTURES_METHOD 2102

// ---- Communication libraries, loaded by bare file name ---------------------
#define COMM_LAYER_PATH "armwire_usb.so"
#define COMM_LAYER_ETHERNET_PATH "armwire_net.so"

// ---- Sizes -----------------------------------------------------------------
#define CARTESIAN_SIZE 6
#define MAX_ACTUATORS 7
#define MAX_INVENTORY 15
#define CODE_VERSION_COUNT 42
#define API_VERSION_COUNT 3
#define POSITION_CURRENT_COUNT 12
#define POSITION_CURRENT_COUNT_7DOF 14
#define SPASM_FILTER_COUNT 1
#define COMMAND_SIZE 70
#define COMMAND_LAYER_VERSION 50300
#define OPTIMAL_Z_PARAM_SIZE 16
#define OPTIMAL_Z_PARAM_SIZE_7DOF 19
#define GRAVITY_VECTOR_SIZE 3
#define GRAVITY_PARAM_SIZE 42
#define GRAVITY_PAYLOAD_SIZE 4
#define IP_ADDRESS_LENGTH 4
#define MAC_ADDRESS_LENGTH 6
