"""Content sealed under the account key (habits, categories, check-ins, calendars, blocks):
a scheme-2 sealed blob, whose header the service reads and whose rest the ledger opens."""
import math

from .keystate import blob_header
from .vault import account_key
from .wire import HttpError


def accept(state, req, text, field, binding, shape=None):
    header = blob_header(text)
    if header is None or header[0] != 2:
        raise HttpError(400, f"{field} must be sealed under the account key (scheme 2)")
    account = req.principal.account
    state.vault.open_content(req, field, text, binding, account, account_key(account), shape)
    return text


def number(key, value):
    """A JSON number that is finite; booleans are not numbers."""
    if isinstance(value, bool) or not isinstance(value, (int, float)) or not math.isfinite(value):
        raise HttpError(400, f"field {key} must be a number")
    return value


def one_of(key, value, allowed):
    if value not in allowed:
        raise HttpError(400, f"{key} must be one of {', '.join(allowed)}")
    return value


def owned(store, item_id, account_id, what):
    item = store.get(item_id)
    if item is None or item.owner_id != account_id:
        raise HttpError(404, f"{what} {item_id} not found")
    return item
