"""The change journal the service keeps for the metadata change feed."""
from .ids import now_text


class Journal:
    def __init__(self):
        self.entries = []  # (account id, change record), in sequence order
        self.next_sequence = 1
        self.floor = 0  # entries at or below it are no longer kept

    def record(self, account_id, surface, entity_id, operation, event_type=None):
        change = {"sequence": self.next_sequence, "surface": surface, "entityId": entity_id,
                  "operation": operation, "eventType": event_type if event_type is not None else "",
                  "occurredAt": now_text()}
        self.next_sequence += 1
        self.entries.append((account_id, change))
        return change

    def page(self, account_id, since, size):
        if 0 < since < self.floor:
            return {"cursor": 0, "hasMore": False, "changes": [], "resyncRequired": True}
        mine = [c for a, c in self.entries if a == account_id and c["sequence"] > max(since, self.floor)]
        page = mine[:size]
        return {"cursor": page[-1]["sequence"] if page else since, "hasMore": len(mine) > size,
                "changes": page, "resyncRequired": False}
