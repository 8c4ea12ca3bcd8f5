#include "engine/mail/vid_mail_manager.h"

void VID_MailManager::Destroy() {}
void VID_MailManager::Tick() {}
