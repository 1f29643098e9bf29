/* The public header is plain C, and its entry types fit the entries. */
#include "bustap.h"

const bustap_fn_LPTREADSTATUS bustap_c_read_status = LPTREADSTATUS;
const bustap_fn_COMMANDOUT bustap_c_command_out = COMMANDOUT;
const bustap_fn_COMMANDIN bustap_c_command_in = COMMANDIN;
const bustap_fn_LPTCHECKBUSTAP bustap_c_check = LPTCHECKBUSTAP;
const bustap_fn_LPTCONNECTION bustap_c_connection = LPTCONNECTION;
const bustap_fn_LPT_ADDRESS bustap_c_address = LPT_ADDRESS;
