// Intrusive doubly linked lists with a sentinel head, as driver lists are kept: nodes carry their
// own links, nothing is allocated to link them.
#pragma once

#include <cstddef>

namespace core {

struct ListEntry {
    ListEntry* next;
    ListEntry* prev;
};

inline void InitializeList(ListEntry* head) {
    head->next = head->prev = head;
}
inline bool IsListEmpty(const ListEntry* head) {
    return head->next == head;
}

inline void InsertTail(ListEntry* head, ListEntry* entry) {
    entry->next = head;
    entry->prev = head->prev;
    head->prev->next = entry;
    head->prev = entry;
}

inline ListEntry* RemoveHead(ListEntry* head) {
    if (IsListEmpty(head)) return nullptr;
    ListEntry* entry = head->next;
    head->next = entry->next;
    entry->next->prev = head;
    entry->next = entry->prev = nullptr;
    return entry;
}

// The record that holds `entry` as its member at `offset`.
template <typename T>
T* ContainingRecord(ListEntry* entry, std::size_t offset) {
    return reinterpret_cast<T*>(reinterpret_cast<unsigned char*>(entry) - offset);
}

}  // namespace core
