// The mail script functions: each makes sure the mail facade exists and
// runs one of its operations.

#include <iterator>

#include "base/loader/loa_loader.h"
#include "engine/mail/vid_mail_manager.h"
#include "engine/vid_natives.h"
#include "script/scr_adapter.h"
#include "visual/materials/k3d_texture.h"
#include "visual/materials/photo_store.h"

namespace {

// The code of a service operation when there is no facade.
constexpr i32 kNoFacade = ONL_kMailFailed;

// Runs op on the facade, or gives `none` when it cannot be made.
template <class Op>
auto Facade(Op op, decltype(op(*VID_MailManager::poGet())) none) {
  // The type of `none` comes from what op returns, so the fallback always has the same type as a
  // real answer. The poGet inside decltype is never executed; only this one runs. The facade is
  // asked for anew on each call, and without one op is not run at all, so none of its side effects
  // happen.
  VID_MailManager* m = VID_MailManager::poGet();
  return m != nullptr ? op(*m) : none;
}
// Separate from Facade because an operation returning void has no fallback value, and a parameter
// of type void can't be declared.
template <class Op>
void FacadeDo(Op op) {
  if (VID_MailManager* m = VID_MailManager::poGet()) op(*m);
}

// The index and count values scripts give: negative ones read as 0.
u32 u32_NonNegative(i32 v) { return v > 0 ? static_cast<u32>(v) : 0; }

// The getters that hand a script one of the facade's texts: the variable
// gets the text's address, also when the service fails.
template <class Char>
i32 TextOut(i32 index, u32* text, i32 (VID_MailManager::*get)(u32, Char**)) {
  // Without a facade the lambda is skipped, so the script's variable keeps its old value and only
  // the code tells of the failure.
  return Facade(
      [&](VID_MailManager& m) {
        // Starts as null so that a getter which fails without setting it stores a null text in the
        // variable and not a stray address.
        Char* out = nullptr;
        // The variable receives a 32-bit address, not a copy of the characters. An index of -3 is
        // asked for as 0.
        const i32 code = (m.*get)(u32_NonNegative(index), &out);
        *text = sys::ToU32(out);
        return code;
      },
      kNoFacade);
}

}  // namespace

i32 Mail_Begin_C() {
  return Facade([](VID_MailManager& m) { return m.Begin(0); }, kNoFacade);
}
void Mail_End_C() {
  FacadeDo([](VID_MailManager& m) { m.End(); });
}
i32 Mail_IsReady_C() {
  // The fallback is 0 and not kNoFacade: a script testing the answer for non-zero would take -100
  // as ready.
  return Facade([](VID_MailManager& m) { return static_cast<i32>(m.IsReady()); }, 0);
}
void Mail_Cancel_C() {
  FacadeDo([](VID_MailManager& m) { m.Cancel(); });
}
i32 Mail_RetryResultGet_C() {
  return Facade([](VID_MailManager& m) { return m.GetRetryResult(); }, kNoFacade);
}
i32 Mail_Prepare_C(i32 kind) {
  // The kind is converted, not clamped as indices are: -1 reaches the facade as 4294967295 and not
  // as 0.
  return Facade([&](VID_MailManager& m) { return m.PrepareMail(static_cast<u32>(kind)); }, kNoFacade);
}
i32 Mail_RecipientAdd2_C(ONL_tt_MailId* id) {
  return Facade([&](VID_MailManager& m) { return m.AddRecipient(*id); }, kNoFacade);
}
i32 Mail_SubjectSet_C(char* text) {
  return Facade([&](VID_MailManager& m) { return m.SetSubject(text); }, kNoFacade);
}
i32 Mail_TextSet_C(char16_t* text) {
  return Facade([&](VID_MailManager& m) { return m.SetWText(text); }, kNoFacade);
}

i32 Mail_PhotoAdd_C(i32 photo) {
  return Facade(
      [&](VID_MailManager& m) {
        u32 size = 0;
        // The lookup sits inside the operation, so without a facade the script gets -100 even for
        // a photo that doesn't exist; 1 is given only when the facade is there.
        const u8* data = PHOTO_pu8_GetPhotoData(&PHOTO_gpt_Store, static_cast<u32>(photo), &size);
        return data != nullptr ? m.AddPhoto(data, size) : 1;
      },
      kNoFacade);
}

i32 Mail_BufferAdd_C(SCR_tt_Buffer_* buffer) {
  return Facade(
      [&](VID_MailManager& m) {
        const u8* data = buffer->pu8_Data;
        // Both the address and the size have to be set: a buffer with storage but size 0 also
        // gives 1, and the service isn't called.
        return data != nullptr && buffer->u32_Size != 0 ? m.AddBinary(data, buffer->u32_Size) : 1;
      },
      kNoFacade);
}

i32 Mail_BufferGet_C(i32 index, SCR_tt_Buffer_* buffer) {
  return Facade(
      [&](VID_MailManager& m) {
        // The service gets the buffer's present address and size as starting values and may
        // replace either. Locals are needed because the field is a wrapper and not a plain pointer
        // whose address could be passed.
        u8* data = buffer->pu8_Data;
        u32 size = buffer->u32_Size;
        const i32 code = m.GetBinary(u32_NonNegative(index), &data, &size);
        // The buffer's words change only where the service gave new ones.
        if (data != buffer->pu8_Data.get()) buffer->pu8_Data = data;
        // Written back whatever the code says; if the service left the local alone, this stores
        // the old size again.
        buffer->u32_Size = size;
        return code;
      },
      kNoFacade);
}

i32 Mail_Send_C() {
  return Facade([](VID_MailManager& m) { return m.Send(); }, kNoFacade);
}
// This and the next three call static members, so they don't ask for the facade here and have no
// -100 fallback of their own.
void Mail_LedPatternSet_C(i32 pattern) { VID_MailManager::SetPattern(static_cast<u32>(pattern)); }
i32 Mail_ErrorCodeGet_C() { return VID_MailManager::GetErrorCode(); }
i32 Mail_NewMsgIsArrived_C() { return VID_MailManager::NewMsgIsArrived(); }
i32 Mail_MaxNbFriendsGet_C() { return static_cast<i32>(VID_MailManager::GetNbMaxOfFriends()); }

i32 Mail_FriendGet2_C(u32* names, ONL_tt_MailId* ids, i32 max) {
  return Facade(
      [&](VID_MailManager& m) {
        // The service fills native pointers, while the script's array has 4-byte slots, so the
        // names are collected here first and converted afterwards. The ids need no such step and
        // go straight into the script's array.
        char16_t* got[VID_kMailMaxFriends] = {};
        const u32 wanted = u32_NonNegative(max);
        const i32 n = m.GetFriendNames(got, ids, wanted);
        // Names are copied only for a positive result; otherwise the script's names stay as they
        // were.
        if (n > 0) {
          // The smaller of the request and the facade's friend count: with 3 friends, a max of 10
          // copies 3 names and a max of 2 copies 2. Slots beyond that are not touched. The result
          // n is not used as the count.
          const u32 copied = wanted < m.mu32_FriendCount ? wanted : m.mu32_FriendCount;
          for (u32 i = 0; i < copied; ++i) names[i] = sys::ToU32(got[i]);
        }
        return n;
      },
      kNoFacade);
}

i32 Mail_MyIdGet2_C(ONL_tt_MailId* id) {
  return Facade([&](VID_MailManager& m) { return m.GetMyId(id); }, kNoFacade);
}
i32 Mail_Filter_C(ONL_tt_MailId* ids, i32 count) {
  return Facade([&](VID_MailManager& m) { return m.Filter(ids, u32_NonNegative(count)); }, kNoFacade);
}

i32 Mail_SenderGet_C(i32 index, u32* text) {
  return TextOut<char16_t>(index, text, &VID_MailManager::GetSender);
}
// The subject is narrow text, whereas the sender and the body are char16_t, so a script must read
// the variable accordingly.
i32 Mail_SubjectGet_C(i32 index, u32* text) { return TextOut<char>(index, text, &VID_MailManager::GetSubject); }
i32 Mail_TextGet_C(i32 index, u32* text) { return TextOut<char16_t>(index, text, &VID_MailManager::GetText); }

i32 Mail_Delete_C(i32 index) {
  // A negative index is read as 0 here too, so -1 names the first message and is not refused.
  return Facade([&](VID_MailManager& m) { return m.DeleteMsg(u32_NonNegative(index)); }, kNoFacade);
}
i32 Mail_TypeSet_C(i32 type) {
  return Facade([&](VID_MailManager& m) { return m.SetType(static_cast<u32>(type)); }, kNoFacade);
}

void Mail_CharactersAllowedSet_C(char16_t* allowed) {
  FacadeDo([&](VID_MailManager& m) { m.SetCharactersAllowed(allowed); });
}

void Mail_CharactersAllowedFontSet_C(u32 key) {
  FacadeDo([&](VID_MailManager& m) {
    // The key lookup gives an untyped address and the cast checks nothing, so the key has to be
    // that of a texture.
    m.SetCharactersAllowedFont(static_cast<K3D_texture*>(LOA_pt_KeySearchRealAddress(key, 0)));
  });
}

// ---- Rows.

namespace {

// clang-format off
const SCR_tt_NodeRow kMailRows[] = {
    //         id    owner   receiver  native                            result  arguments
    SCR_NATIVE(2200, GLOBAL, None,     Mail_Prepare_C,                   I32,    I32),
    SCR_NATIVE(2201, GLOBAL, None,     Mail_RetryResultGet_C,            I32),
    SCR_NATIVE(2202, GLOBAL, None,     Mail_Cancel_C,                    None),
    SCR_NATIVE(2203, GLOBAL, None,     Mail_RecipientAdd2_C,             I32,    Arr<ONL_tt_MailId>),
    SCR_NATIVE(2204, GLOBAL, None,     Mail_SubjectSet_C,                I32,    Ref<char>),
    SCR_NATIVE(2205, GLOBAL, None,     Mail_TextSet_C,                   I32,    Ref<char16_t>),
    SCR_NATIVE(2206, GLOBAL, None,     Mail_PhotoAdd_C,                  I32,    I32),
    SCR_NATIVE(2207, GLOBAL, None,     Mail_LedPatternSet_C,             None,   I32),
    SCR_NATIVE(2208, GLOBAL, None,     Mail_Send_C,                      I32),
    SCR_NATIVE(2209, GLOBAL, None,     Mail_ErrorCodeGet_C,              I32),
    SCR_NATIVE(2210, GLOBAL, None,     Mail_FriendGet2_C,                I32,    Arr<u32>, Arr<ONL_tt_MailId>, I32),
    SCR_NATIVE(2211, GLOBAL, None,     Mail_Begin_C,                     I32),
    SCR_NATIVE(2212, GLOBAL, None,     Mail_End_C,                       None),
    SCR_NATIVE(2213, GLOBAL, None,     Mail_MaxNbFriendsGet_C,           I32),
    SCR_NATIVE(2214, GLOBAL, None,     Mail_NewMsgIsArrived_C,           I32),
    SCR_NATIVE(2215, GLOBAL, None,     Mail_Filter_C,                    I32,    Arr<ONL_tt_MailId>, I32),
    SCR_NATIVE(2216, GLOBAL, None,     Mail_SenderGet_C,                 I32,    I32, Out<u32>),
    SCR_NATIVE(2217, GLOBAL, None,     Mail_SubjectGet_C,                I32,    I32, Out<u32>),
    SCR_NATIVE(2218, GLOBAL, None,     Mail_TextGet_C,                   I32,    I32, Out<u32>),
    SCR_NATIVE(2220, GLOBAL, None,     Mail_Delete_C,                    I32,    I32),
    SCR_NATIVE(2223, GLOBAL, None,     Mail_TypeSet_C,                   I32,    I32),
    SCR_NATIVE(2224, GLOBAL, None,     Mail_IsReady_C,                   I32),
    SCR_NATIVE(2225, GLOBAL, None,     Mail_MyIdGet2_C,                  I32,    Arr<ONL_tt_MailId>),
    SCR_NATIVE(2226, GLOBAL, None,     Mail_BufferAdd_C,                 I32,    Buf),
    SCR_NATIVE(2227, GLOBAL, None,     Mail_BufferGet_C,                 I32,    I32, Buf),
    SCR_NATIVE(2228, GLOBAL, None,     Mail_CharactersAllowedSet_C,      None,   Arr<char16_t>),
    SCR_NATIVE(2229, GLOBAL, None,     Mail_RecipientAdd2_C,             I32,    Arr<ONL_tt_MailId>),
    SCR_NATIVE(2230, GLOBAL, None,     Mail_FriendGet2_C,                I32,    Arr<u32>, Arr<ONL_tt_MailId>, I32),
    SCR_NATIVE(2231, GLOBAL, None,     Mail_MyIdGet2_C,                  I32,    Arr<ONL_tt_MailId>),
    SCR_NATIVE(2232, GLOBAL, None,     Mail_CharactersAllowedFontSet_C,  None,   U32),
};
// clang-format on

}  // namespace

// Three functions are registered twice: ids 2229, 2230 and 2231 repeat 2203, 2210 and 2225 with
// the same arguments, so each pair must be changed together. Ids 2219, 2221 and 2222 have no row.
const SCR_tt_NodeRow* ViD_pst_MailNativeRows(u32* count) {
  *count = static_cast<u32>(std::size(kMailRows));
  return kMailRows;
}
