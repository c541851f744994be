// The one instance of each shared record.
#include "records/shared.h"

LinkReadingsRecord LinkReadings;
GaugeSettingsRecord GaugeSettings;
