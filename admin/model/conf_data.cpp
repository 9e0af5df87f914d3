/*
 * Server() hands back the IZServer of the engine source given at construction.
 */
#include "admin/model/conf_data.h"

#include "admin/model/zserver_source.h"

namespace ZORASRV {

ZorasvcLib::IZServer* TConfData::Server() const { return engine_->Server(); }

}  // namespace ZORASRV
