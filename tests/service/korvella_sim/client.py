"""A small client for the control endpoints, used by the tests, the fixture and the demo."""
import http.client
import json
import urllib.parse


class ControlError(Exception):
    def __init__(self, status, body):
        super().__init__(f"simulator control call failed with {status}: {body}")
        self.status = status
        self.body = body


class SimClient:
    def __init__(self, url: str):
        self.url = url.rstrip("/")
        parsed = urllib.parse.urlsplit(self.url)
        self.host, self.port = parsed.hostname, parsed.port

    def raw(self, method, path, body=None, headers=None, timeout=30):
        """One request on a fresh connection: (status, headers as pairs, body bytes)."""
        conn = http.client.HTTPConnection(self.host, self.port, timeout=timeout)
        try:
            conn.request(method, path, body=body, headers=dict(headers or {}, Connection="close"))
            answer = conn.getresponse()
            return answer.status, answer.getheaders(), answer.read()
        finally:
            conn.close()

    def control(self, method, path, payload=None, expect=(200, 201, 204)):
        body = None if payload is None else json.dumps(payload).encode()
        headers = {"Content-Type": "application/json"} if body is not None else {}
        status, _, data = self.raw(method, "/__sim" + path, body, headers)
        if status not in expect:
            raise ControlError(status, data.decode(errors="replace"))
        return json.loads(data) if data else None

    def reset(self):
        self.control("POST", "/reset")

    def create_account(self, email, password, **options):
        """options: kdfMemLimit, kdfOpsLimit, schemeVersion, requiresMigration, sharingIdentity."""
        return self.control("POST", "/accounts", dict(options, email=email, password=password))

    def account(self, email):
        return self.control("GET", "/accounts/" + urllib.parse.quote(email, safe=""))

    def publish_new_identity(self, email):
        """The account publishes a new sharing identity, as another of its devices would."""
        return self.control("POST", "/accounts/" + urllib.parse.quote(email, safe="") + "/identity")

    def create_agent(self, email, **options):
        """options: id, name, sealDek (default true), revoked."""
        return self.control("POST", "/agents", dict(options, email=email))

    def agent(self, agent_id):
        """The agent as the service holds it: record, email, sealedDek, tokens [{id, revoked}]."""
        return self.control("GET", "/agents/" + urllib.parse.quote(agent_id, safe=""))

    def set_plan(self, email, tier, limits):
        """limits: activeTasks, projects, habits, attachments (bytes); None is unlimited."""
        self.control("PUT", "/plan", {"email": email, "tier": tier, "limits": limits})

    def org_invites(self, email):
        """The organization invitations sent to `email`: id, token, orgId, role, done."""
        return self.control("GET", "/org-invites?email=" + urllib.parse.quote(email, safe=""))["invites"]

    def share_links(self, task_id=None):
        """Public links (of one task): their records with token and wrappedRkFragment."""
        query = "" if task_id is None else "?taskId=" + urllib.parse.quote(task_id, safe="")
        return self.control("GET", "/share-links" + query)["links"]

    def share_invites(self, email):
        """Task invitations made out to `email`: id, token, taskId, claimed, sealed."""
        return self.control("GET", "/share-invites?email=" + urllib.parse.quote(email, safe=""))["invites"]

    def swap_claimed_key(self, invite_id, email):
        """Makes the service name `email`'s published key as the claimer's key of the invitation."""
        return self.control("POST", f"/share-invites/{urllib.parse.quote(invite_id, safe='')}/claimed-key",
                            {"email": email})

    def turn_hostile(self, mode, email, **options):
        """A hostile rewrite of `email`'s answers (hostile.py): mode forgedGrant, swappedKey or
        replayedEpoch; answers the keys the service made for it (keyBase64, signingPublicKey,
        x25519PublicKey) and the id of a planted task."""
        return self.control("POST", "/hostile", dict(options, mode=mode, email=email))

    def end_hostile(self):
        self.control("DELETE", "/hostile")

    def add_tasks(self, email, tasks=(), count=0, raw=False):
        return self.control("POST", "/tasks", {"email": email, "tasks": list(tasks), "count": count,
                                               "raw": raw})["tasks"]

    def task(self, task_id):
        """The task as the service holds it: record, owner, comments, attachments, labels."""
        return self.control("GET", "/tasks/" + urllib.parse.quote(task_id, safe=""))

    def create_project(self, email, **options):
        """options: name, id, shared, epochs, orgId, members ([{email or agent, role, status}]),
        sections ([{name, id}]), workflowStates ([{name, id, behavior, isDefault}]), taskKeyPrefix,
        color, description, contentState."""
        return self.control("POST", "/projects", dict(options, email=email))

    def add_projects(self, email, projects=(), count=0):
        """projects: [options of create_project]; count more named "Project 1" ...; answers their records."""
        return self.control("POST", "/projects/batch", {"email": email, "projects": list(projects),
                                                        "count": count})["projects"]

    def project(self, project_id):
        return self.control("GET", "/projects/" + urllib.parse.quote(project_id, safe=""))

    def rotate_project_key(self, project_id):
        return self.control("POST", f"/projects/{urllib.parse.quote(project_id, safe='')}/rotate-key")

    def rotate_task_key(self, task_id):
        return self.control("POST", f"/tasks/{urllib.parse.quote(task_id, safe='')}/rotate-key")

    def revoke_without_door(self, task_id, grant_id):
        """Revokes a direct grant of the task as a client that kept no project's door did."""
        return self.control("POST", f"/tasks/{urllib.parse.quote(task_id, safe='')}/doorless-revocation",
                            {"grantId": grant_id})

    def share_task(self, email, task_id, members):
        """Shares a task with a key of its own: members [{email or agent, role, status}]."""
        return self.control("POST", "/grants", {"email": email, "taskId": task_id, "members": list(members)})["grants"]

    def add_labels(self, email, labels):
        """labels: [{"name", "id"?, "color"?, "description"?, "contentState"?}]; answers their records."""
        return self.control("POST", "/labels", {"email": email, "labels": list(labels)})["labels"]

    def create_org(self, email, **options):
        """options: name, id, admins, members (emails), epochs, avatarColor, avatarGlyph, contentState."""
        return self.control("POST", "/orgs", dict(options, email=email))

    def org(self, org_id):
        return self.control("GET", "/orgs/" + urllib.parse.quote(org_id, safe=""))

    def rotate_org_key(self, org_id, reseal_labels=True):
        return self.control("POST", f"/orgs/{urllib.parse.quote(org_id, safe='')}/rotate-key",
                            {"resealLabels": reseal_labels})

    def create_org_project(self, org_id, **options):
        """options: email (an admin), and those of create_project."""
        return self.control("POST", f"/orgs/{urllib.parse.quote(org_id, safe='')}/projects", options)

    def add_org_labels(self, org_id, labels):
        """labels: [{name, color?, description?, id?, orgKeyEpoch?, contentState?, projects?}]."""
        return self.control("POST", f"/orgs/{urllib.parse.quote(org_id, safe='')}/labels",
                            {"labels": list(labels)})["labels"]

    def add_habit_categories(self, email, categories):
        """categories: [{name, iconKey?, colorToken?, sortOrder?, id?, archived?, contentState?}]."""
        return self.control("POST", "/habit-categories", {"email": email, "categories": list(categories)})["categories"]

    def add_habits(self, email, habits=(), count=0):
        """habits: [{name, description?, unit?, id?, categoryId?, cadence?, targetCompletionsPerWeek?,
        goalType?, goalComparison?, targetValue?, scheduleType?, scheduledDaysMask?, intervalDays?,
        archived?, createdOn?, checklist?, checkIns?: [{date, status?, note?, value?, durationMinutes?,
        checklistItems?}], contentState?}]."""
        return self.control("POST", "/habits", {"email": email, "habits": list(habits), "count": count})["habits"]

    def add_calendars(self, email, calendars):
        """calendars: [{name, id?, colorToken?, kind?, isVisible?, sortOrder?, archived?, default?, contentState?}]."""
        return self.control("POST", "/calendars", {"email": email, "calendars": list(calendars)})["calendars"]

    def add_calendar_blocks(self, email, blocks=(), count=0, count_start=None):
        """blocks: [{title, location?, description?, startsAt, endsAt, id?, calendarId?, taskId?, reminders?,
        recurrenceFrequency?, recurrenceInterval?, recurrenceDaysMask?, recurrenceEndsOn?, recurrenceCount?,
        external?, busyStatus?, contentState?}]; count one-hour blocks from count_start."""
        body = {"email": email, "blocks": list(blocks), "count": count}
        if count_start is not None:
            body["countStart"] = count_start
        return self.control("POST", "/calendar-blocks", body)["blocks"]

    def add_sync_changes(self, email, changes):
        """Journal entries as given: [{surface, entityId, operation, eventType?}]; answers them."""
        return self.control("POST", "/sync/changes", {"email": email, "changes": list(changes)})["changes"]

    def set_sync_retention(self, floor):
        """A change-feed position below `floor` (and above 0) is answered with a resync."""
        return self.control("PUT", "/sync/retention", {"floor": floor})

    def corrupt(self, kind, record_id):
        """Flips one bit of the sealed content of a task, project, label, category, habit, calendar
        or block: it keeps its form but no longer opens."""
        return self.control("POST", "/corrupt", {"kind": kind, "id": record_id})

    def state_of(self, email):
        """Every record the account owns, as the service answers it, each kind sorted by id."""
        return self.control("GET", "/state/" + urllib.parse.quote(email, safe=""))

    def empty_account(self, email):
        """Removes the account's content but its inbox and calendars; answers the counts removed."""
        return self.control("POST", "/state/" + urllib.parse.quote(email, safe="") + "/empty")

    def planner(self, email):
        """The account's habits (with every check-in), categories, calendars and blocks."""
        return self.control("GET", "/planner/" + urllib.parse.quote(email, safe=""))

    def blobs(self, **filters):
        """The ledger of what the simulator opened; filters: kind, binding, path, method, field,
        blob, resourceId, opened."""
        query = urllib.parse.urlencode({k: str(v).lower() if isinstance(v, bool) else v
                                        for k, v in filters.items() if v is not None})
        return self.control("GET", "/blobs" + ("?" + query if query else ""))["blobs"]

    def plaintext_sent(self, text):
        """The logged requests that carried this plaintext: {"found", "requests"}."""
        return self.control("POST", "/plaintext", {"text": text})

    def requests(self, path=None, method=None, since=0):
        query = urllib.parse.urlencode({k: v for k, v in (("path", path), ("method", method), ("since", since))
                                        if v})
        return self.control("GET", "/requests" + ("?" + query if query else ""))["requests"]

    def clear_requests(self):
        self.control("DELETE", "/requests")

    def connections(self):
        return self.control("GET", "/connections")

    def reset_connections(self):
        self.control("DELETE", "/connections")

    def add_fault(self, path, **fault):
        """fault: method, queryContains, after, times, status, body, bodyBase64, json, headers,
        retryAfter, retryAfterHttpDate, delay, drop, cut, endless, lostAnswer, setHeaders, removeHeaders,
        replaceBody, hold."""
        return self.control("POST", "/faults", dict(fault, path=path))

    def held(self):
        """The requests a `hold` fault keeps waiting, oldest first: name, seq, method, path."""
        return self.control("GET", "/holds")["held"]

    def release(self, seq=None):
        return self.control("POST", "/holds/release", {} if seq is None else {"seq": seq})["released"]

    def faults(self):
        return self.control("GET", "/faults")["faults"]

    def clear_faults(self):
        self.control("DELETE", "/faults")

    def demand_human_check(self, **options):
        """options: email, token, challengeUrl, placement ("top" or "extensions"), persistent."""
        return self.control("POST", "/human-check", options)

    def start_challenge_page(self):
        """Starts the HTTPS human-check page; answers its `url` and `origin`."""
        return self.control("POST", "/challenge-page")

    def challenge_page_reports(self):
        """What the page saw the local callback answer: `status` (or `error`) and `port`."""
        return self.control("GET", "/challenge-page")["reports"]

    def expire_tokens(self, kind="access", email=None):
        payload = {"kind": kind}
        if email is not None:
            payload["email"] = email
        return self.control("POST", "/tokens/expire", payload)["expired"]

    def set_client_version(self, current, minimum):
        return self.control("PUT", "/client-version", {"current": current, "minimum": minimum})

    def configure(self, **settings):
        """settings: accessTokenTtl, refreshTokenTtl, rotateRefreshTokens, maxPageSize, tokenBytes,
        attachmentStorage ("signed" or "none"), storageUrlTtl, today (YYYY-MM-DD or None)."""
        return self.control("PUT", "/config", settings)

    def errors(self):
        return self.control("GET", "/errors")["errors"]
