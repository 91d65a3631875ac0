// The extension interface between the web server (velsana-httpd) and an
// extension library it loads: the types of the control block that describes
// one request, the callbacks through which the extension reads the request
// and answers it, the status codes of the three exports, and the support
// requests (response header, redirect, end of an asynchronous session).
// Plain C types only: the host and the extension are built separately and
// meet through dlopen.
#pragma once

#include <cstdint>

extern "C" {

typedef uint32_t DWORD;
typedef int BOOL;
typedef char CHAR;
typedef unsigned char BYTE;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef void* LPVOID;
typedef DWORD* LPDWORD;
typedef BYTE* LPBYTE;
typedef void* HCONN;

// Version of the interface a host speaks and an extension reports: 2.0.
constexpr DWORD HSE_VERSION_MAJOR = 2;
constexpr DWORD HSE_VERSION_MINOR = 0;
constexpr DWORD HSE_VERSION = (HSE_VERSION_MAJOR << 16) | HSE_VERSION_MINOR;

constexpr DWORD HSE_MAX_EXT_DLL_NAME_LEN = 256;
constexpr DWORD HSE_LOG_BUFFER_LEN = 80;

// Results of HttpExtensionProc. PENDING: the extension answers later on
// another thread and ends the request with HSE_REQ_DONE_WITH_SESSION.
constexpr DWORD HSE_STATUS_SUCCESS = 1;
constexpr DWORD HSE_STATUS_SUCCESS_AND_KEEP_CONN = 2;
constexpr DWORD HSE_STATUS_PENDING = 3;
constexpr DWORD HSE_STATUS_ERROR = 4;

// ServerSupportFunction requests.
// SEND_URL_REDIRECT_RESP: buffer = NUL-terminated target; answers 302.
constexpr DWORD HSE_REQ_SEND_URL_REDIRECT_RESP = 1;
// SEND_RESPONSE_HEADER: buffer = status text ("200 OK", NULL for 200),
// data_type = header block ("Name: value\r\n"... "\r\n"), both NUL-terminated.
constexpr DWORD HSE_REQ_SEND_RESPONSE_HEADER = 3;
// DONE_WITH_SESSION: ends a request for which HttpExtensionProc returned
// HSE_STATUS_PENDING; the control block is invalid afterwards.
constexpr DWORD HSE_REQ_DONE_WITH_SESSION = 4;
// SEND_RESPONSE_HEADER_EX: buffer = HSE_SEND_HEADER_EX_INFO.
constexpr DWORD HSE_REQ_SEND_RESPONSE_HEADER_EX = 1016;

// TerminateExtension flags.
constexpr DWORD HSE_TERM_ADVISORY_UNLOAD = 1;
constexpr DWORD HSE_TERM_MUST_UNLOAD = 2;

// Error codes a callback leaves in errno when it returns FALSE.
constexpr int ERROR_INVALID_PARAMETER = 87;
constexpr int ERROR_INSUFFICIENT_BUFFER = 122;
constexpr int ERROR_INVALID_INDEX = 1413;

typedef struct _HSE_VERSION_INFO {
  DWORD dwExtensionVersion;
  CHAR lpszExtensionDesc[HSE_MAX_EXT_DLL_NAME_LEN];
} HSE_VERSION_INFO, *LPHSE_VERSION_INFO;

typedef struct _HSE_SEND_HEADER_EX_INFO {
  LPCSTR pszStatus;  // "200 OK"
  LPCSTR pszHeader;  // header block, may be followed by the start of the body
  DWORD cchStatus;
  DWORD cchHeader;
  BOOL fKeepConn;
} HSE_SEND_HEADER_EX_INFO, *LPHSE_SEND_HEADER_EX_INFO;

typedef struct _EXTENSION_CONTROL_BLOCK EXTENSION_CONTROL_BLOCK;
typedef EXTENSION_CONTROL_BLOCK* LPEXTENSION_CONTROL_BLOCK;

// Copies the variable, NUL-terminated, into buffer when *size is enough and
// sets *size to the bytes written (NUL included). When it is not, returns
// FALSE with errno ERROR_INSUFFICIENT_BUFFER and *size = bytes needed; an
// unknown name returns FALSE with errno ERROR_INVALID_INDEX.
typedef BOOL (*PFN_GETSERVERVARIABLE)(HCONN conn, LPSTR name, LPVOID buffer, LPDWORD size);
// Appends *bytes bytes to the response body; *bytes = bytes taken.
typedef BOOL (*PFN_WRITECLIENT)(HCONN conn, LPVOID buffer, LPDWORD bytes, DWORD reserved);
// Reads up to *size further body bytes; *size = bytes read, 0 at the end.
typedef BOOL (*PFN_READCLIENT)(HCONN conn, LPVOID buffer, LPDWORD size);
typedef BOOL (*PFN_SERVERSUPPORTFUNCTION)(HCONN conn, DWORD request, LPVOID buffer,
                                          LPDWORD size, LPDWORD data_type);

struct _EXTENSION_CONTROL_BLOCK {
  DWORD cbSize;
  DWORD dwVersion;
  HCONN ConnID;
  DWORD dwHttpStatusCode;
  CHAR lpszLogData[HSE_LOG_BUFFER_LEN];
  LPSTR lpszMethod;
  LPSTR lpszQueryString;
  LPSTR lpszPathInfo;
  LPSTR lpszPathTranslated;
  DWORD cbTotalBytes;  // the whole body, per Content-Length
  DWORD cbAvailable;   // the part in lpbData; the rest comes by ReadClient
  LPBYTE lpbData;
  LPSTR lpszContentType;
  PFN_GETSERVERVARIABLE GetServerVariable;
  PFN_WRITECLIENT WriteClient;
  PFN_READCLIENT ReadClient;
  PFN_SERVERSUPPORTFUNCTION ServerSupportFunction;
};

// The three exports an extension library provides.
typedef BOOL (*PFN_GETEXTENSIONVERSION)(HSE_VERSION_INFO* version);
typedef DWORD (*PFN_HTTPEXTENSIONPROC)(EXTENSION_CONTROL_BLOCK* ecb);
typedef BOOL (*PFN_TERMINATEEXTENSION)(DWORD flags);

}  // extern "C"
