// Message maps: per-class tables that route window messages and control notifications to member
// functions, searched from the most derived class to its bases, as the dialog framework does.
#pragma once

#include "platform/mfc/winuser.h"

class CCmdTarget;

// One row of a message map. A search must not take message 0 alone for the end, because rows for
// registered messages have it too; the end row also has a null `registered` and a null `handler`.
struct AFX_MSGMAP_ENTRY {
    UINT message = 0;  // WM_COMMAND, WM_NOTIFY, WM_TIMER, ... or 0 at the end
    UINT code = 0;     // notification code for WM_COMMAND and WM_NOTIFY
    UINT firstId = 0;  // control identifier range for WM_COMMAND and WM_NOTIFY
    UINT lastId = 0;
    // Holds the variable's address, not its value, so the row can be built before the number has
    // been obtained.
    const UINT* registered = nullptr;  // a registered message's number, known at run time
    // One signature for all rows; AFX_MSG_CALL adapts it to the arguments the member function
    // expects.
    LRESULT (*handler)(CCmdTarget& target, WPARAM wParam, LPARAM lParam) = nullptr;
};

struct AFX_MSGMAP {
    // A function instead of a pointer to the table, because each table is a local static built on
    // the first call; the chain thus does not depend on the order in which source files are
    // initialised.
    const AFX_MSGMAP* (*base)() = nullptr;
    const AFX_MSGMAP_ENTRY* entries = nullptr;
};

// The static function is protected so that a derived class can name it as its base map, while the
// virtual one yields the table of the object's actual class. Members declared after this macro are
// private until another access label.
#define DECLARE_MESSAGE_MAP()                         \
  protected:                                          \
    static const AFX_MSGMAP* GetThisMessageMap();     \
    const AFX_MSGMAP* GetMessageMap() const override; \
                                                      \
  private:

// Opens a function body and an array that only END_MESSAGE_MAP closes, so nothing but rows may
// stand between the two. The aliases serve the other macros: ThisClass for the cast in
// AFX_MSG_CALL, TheBaseClass for the link to the base map. As the rows sit inside a member
// function, they can name private handlers.
#define BEGIN_MESSAGE_MAP(theClass, baseClass)          \
    const AFX_MSGMAP* theClass::GetMessageMap() const { \
        return GetThisMessageMap();                     \
    }                                                   \
    const AFX_MSGMAP* theClass::GetThisMessageMap() {   \
        using ThisClass = theClass;                     \
        using TheBaseClass = baseClass;                 \
        static const AFX_MSGMAP_ENTRY entries[] = {
// Adds the end row, closes the array and links it to the base class's map. Both tables are static,
// so the returned pointer stays valid.
#define END_MESSAGE_MAP()                                                   \
    { 0, 0, 0, 0, nullptr, nullptr }                                        \
    }                                                                       \
    ;                                                                       \
    static const AFX_MSGMAP map{&TheBaseClass::GetThisMessageMap, entries}; \
    return &map;                                                            \
    }

// Wraps `call` in a lambda without captures, which converts to the plain function pointer in the
// row. The cast is unchecked, so a row may only be run on an object of the class whose map holds
// it. `call` has to return a value itself, and its commas must stand inside parentheses or the
// preprocessor would split it.
#define AFX_MSG_CALL(call)                                               \
    [](CCmdTarget& target_, WPARAM wParam_, LPARAM lParam_) -> LRESULT { \
        [[maybe_unused]] auto& self_ = static_cast<ThisClass&>(target_); \
        (void)wParam_;                                                   \
        (void)lParam_;                                                   \
        call;                                                            \
    }

// The member function takes no arguments and its row yields 0. A single control is stored as a
// range of one: id 100 gives firstId and lastId 100. Each row macro brings its own trailing comma,
// so rows are written one after another without separators.
#define ON_CONTROL(code, id, memberFxn)                                                   \
    { WM_COMMAND, code, id, id, nullptr, AFX_MSG_CALL((self_.*(memberFxn))(); return 0) } \
    ,
// One function serves a whole range and is told which control sent the notification: for the range
// 100 to 109, a click on 104 calls it with 104.
#define ON_CONTROL_RANGE(code, firstId, lastId, memberFxn)                \
    {                                                                     \
        WM_COMMAND, code, firstId, lastId, nullptr,                       \
            AFX_MSG_CALL((self_.*(memberFxn))(LOWORD(wParam_)); return 0) \
    }                                                                     \
    ,
// Expands to the same row as ON_BN_CLICKED, so a button and a menu item with the same identifier
// reach the same function.
#define ON_COMMAND(id, memberFxn) ON_CONTROL(BN_CLICKED, id, memberFxn)
#define ON_BN_CLICKED(id, memberFxn) ON_CONTROL(BN_CLICKED, id, memberFxn)
#define ON_EN_CHANGE(id, memberFxn) ON_CONTROL(EN_CHANGE, id, memberFxn)
#define ON_EN_KILLFOCUS(id, memberFxn) ON_CONTROL(EN_KILLFOCUS, id, memberFxn)
#define ON_CBN_SELCHANGE(id, memberFxn) ON_CONTROL(CBN_SELCHANGE, id, memberFxn)
#define ON_CBN_KILLFOCUS(id, memberFxn) ON_CONTROL(CBN_KILLFOCUS, id, memberFxn)
#define ON_CBN_EDITCHANGE(id, memberFxn) ON_CONTROL(CBN_EDITCHANGE, id, memberFxn)
#define ON_LBN_SELCHANGE(id, memberFxn) ON_CONTROL(LBN_SELCHANGE, id, memberFxn)
// The result starts at 0, so a handler that never writes through the pointer answers 0.
#define ON_NOTIFY(code, id, memberFxn)                                                      \
    {                                                                                       \
        WM_NOTIFY, code, id, id, nullptr,                                                   \
            AFX_MSG_CALL(LRESULT result_ = 0;                                               \
                         (self_.*(memberFxn))(reinterpret_cast<NMHDR*>(lParam_), &result_); \
                         return result_)                                                    \
    }                                                                                       \
    ,
// The function's name is fixed, so the class or one of its bases must have an OnTimer that takes
// the timer's identifier.
#define ON_WM_TIMER()                                                              \
    { WM_TIMER, 0, 0, 0, nullptr, AFX_MSG_CALL(self_.OnTimer(wParam_); return 0) } \
    ,
// Splits lParam into the repeat count in the low 16 bits and the key flags above them: 0x001E0001
// gives 1 and 0x1E.
#define ON_WM_CHAR()                                                       \
    {                                                                      \
        WM_CHAR, 0, 0, 0, nullptr,                                         \
            AFX_MSG_CALL(self_.OnChar(static_cast<UINT>(wParam_),          \
                                      static_cast<UINT>(lParam_ & 0xFFFF), \
                                      static_cast<UINT>(lParam_ >> 16));   \
                         return 0)                                         \
    }                                                                      \
    ,
#define ON_WM_SYSCOMMAND()                                                                  \
    {                                                                                       \
        WM_SYSCOMMAND, 0, 0, 0, nullptr,                                                    \
            AFX_MSG_CALL(self_.OnSysCommand(static_cast<UINT>(wParam_), lParam_); return 0) \
    }                                                                                       \
    ,
// Passes both parameters on unchanged and returns the function's own result to the sender, where
// the control rows above return 0.
#define ON_MESSAGE(message, memberFxn) \
    {message, 0, 0, 0, nullptr, AFX_MSG_CALL(return (self_.*(memberFxn))(wParam_, lParam_))},
// Takes a variable, not a number, since its address goes into a static table; the variable must
// live as long as the program uses the map.
#define ON_REGISTERED_MESSAGE(variable, memberFxn) \
    {0, 0, 0, 0, &(variable), AFX_MSG_CALL(return (self_.*(memberFxn))(wParam_, lParam_))},
