/*
 * Drives the sharing endpoint functions and compares the requests they make with expected HTTP
 * methods, paths, queries and JSON bodies. sharing_rows holds those expectations as a table whose
 * rows pair a call with its request, and the same function feeds both the registration made at
 * static initialisation and the table test. Two more tests skip the table and talk to a loopback
 * server themselves, one for 404 answers and one for escaping in the path.
 */
#include "endpoints/sharing.hpp"

#include <gtest/gtest.h>

#include "records/login.hpp"
#include "records/resource_kind.hpp"
#include "support/endpoint_harness.hpp"
#include "support/loopback_server.hpp"
#include "support/sample_key_material.hpp"

namespace korvella::endpoints {
namespace {

using namespace testing;
using records::resource_kind_text;
using records::ResourceKind;

// Expected paths are written as they appear on the wire, so they use the encoded id. The strings
// below are joined from this one and must stay after it, because globals in one source file are
// initialised from top to bottom.
const std::string k_share_id(k_encoded_row_id);
const std::string k_grant = "/api/sharing/grants/" + k_share_id;
const std::string k_share_task = "/api/sharing/tasks/" + k_share_id;
const std::string k_resource = "/api/sharing/resources/" + k_share_id;

// Grant to an agent rather than to a person with an email. The fields left unset here have no key
// in the expected body of create_task_grant: no memberEmail, sealedLabel or memberPublicKeyId.
CreateGrantRequest agent_grant() {
  CreateGrantRequest r;
  r.sealed_rk = "rk";
  r.sealed_role = "role";
  r.role_signer_public_key_id = "pk";
  r.key_epoch = 255;
  r.can_write = true;
  r.can_comment = true;
  r.member_agent_id = "agent";
  // Epoch 0 is a real value and is sent as "keyEpoch":0, while the empty third member leaves no
  // key behind, so the item becomes {"keyEpoch":0,"sealedRk":"rk0"}.
  r.epoch_keys = std::vector<GrantEpochKey>{{0, "rk0", std::nullopt}};
  return r;
}

std::vector<EndpointRow> sharing_rows() {
  using records::ShareGrant;
  // The kind texts are owned strings that the lambdas capture by value. The rows are returned and
  // called after this function has ended, so a capture by reference would dangle.
  const std::string task_kind(resource_kind_text(ResourceKind::Task));
  const std::string project_kind(resource_kind_text(ResourceKind::Project));
  // Fields are positional: name, call, method, path, body, 404 handling, and a last flag. That
  // flag is false in the rows whose path carries no row id and whose lambda ignores its second
  // argument. A row that needs a later field must spell out std::nullopt for a missing body. In
  // this table absent_on_404 goes with optional_record and empty_on_404 with record, so a change
  // to one of the pair needs the other changed too.
  return {
      {"list_share_grants", record<records::GrantList>([](auto& s, auto) { return list_share_grants(s); }),
       "GET", "/api/sharing/grants", std::nullopt, Special::none, false},
      {"get_sealed_grant",
       optional_record<records::SealedGrant>([](auto& s, auto i) { return get_sealed_grant(s, i); }), "GET",
       k_grant + "/sealed", std::nullopt, Special::absent_on_404},
      {"create_task_grant",
       record<ShareGrant>([](auto& s, auto i) { return create_task_grant(s, i, agent_grant()); }), "POST",
       k_share_task + "/grants",
       R"({"sealedRk":"rk","sealedRole":"role","roleSignerPublicKeyId":"pk","keyEpoch":255,"canWrite":true,)"
       R"("canComment":true,"memberAgentId":"agent","epochKeys":[{"keyEpoch":0,"sealedRk":"rk0"}]})"},
      {"create_project_grant", record<ShareGrant>([](auto& s, auto i) {
         // The epoch and both permission flags are not set, so "keyEpoch":0, "canWrite":false and
         // "canComment":false in the body check the defaults of the request, and that defaults are
         // sent rather than dropped.
         CreateGrantRequest r;
         r.member_email = "m@x";
         r.sealed_rk = "rk";
         r.sealed_role = "role";
         r.role_signer_public_key_id = "pk";
         r.sealed_label = "label";
         r.member_public_key_id = "mpk";
         return create_project_grant(s, i, r);
       }),
       "POST", "/api/sharing/projects/" + k_share_id + "/grants",
       R"({"memberEmail":"m@x","sealedRk":"rk","sealedRole":"role","roleSignerPublicKeyId":"pk","keyEpoch":0,)"
       R"("canWrite":false,"canComment":false,"sealedLabel":"label","memberPublicKeyId":"mpk"})"},
      {"create_calendar_grant", record<ShareGrant>([](auto& s, auto) {
         // Two plain strings in a row are easy to swap; the different values make a swap visible
         // in the body.
         return create_calendar_grant(s, ShareCalendarRequest{"cal", "m@x"});
       }),
       "POST", "/api/sharing/calendar/grants", R"({"connectionId":"cal","memberEmail":"m@x"})", Special::none,
       false},
      {"update_grant_role", record<ShareGrant>([](auto& s, auto i) {
         // The two flags differ on purpose of the check: false must land in canWrite and true in
         // canComment, so exchanging them changes the body.
         return update_grant_role(s, i, ChangeGrantRoleRequest{"role", "pk", false, true});
       }),
       "POST", k_grant + "/role",
       R"({"sealedRole":"role","roleSignerPublicKeyId":"pk","canWrite":false,"canComment":true})"},
      {"accept_share_grant", record<ShareGrant>([](auto& s, auto i) { return accept_share_grant(s, i); }),
       "POST", k_grant + "/accept"},
      {"delete_share_grant", nothing([](auto& s, auto i) { return delete_share_grant(s, i); }), "DELETE",
       k_grant},
      {"block_grant_sender", nothing([](auto& s, auto i) { return block_grant_sender(s, i); }), "POST",
       k_grant + "/block", "{}"},
      {"list_share_blocks",
       record<records::ShareBlockList>([](auto& s, auto) { return list_share_blocks(s); }), "GET",
       "/api/sharing/blocks", std::nullopt, Special::none, false},
      {"delete_share_block", nothing([](auto& s, auto i) { return delete_share_block(s, i); }), "DELETE",
       "/api/sharing/blocks/" + k_share_id},
      {"list_resource_members", record<records::ResourceMemberList>([task_kind](auto& s, auto i) {
         // The kind travels in the query and the id in the path, giving /members?kind=Task.
         return list_resource_members(s, i, task_kind);
       }),
       "GET", k_resource + "/members?kind=Task", std::nullopt, Special::empty_on_404},
      {"get_my_sharing_key",
       optional_record<records::PublicKey>([](auto& s, auto) { return get_my_sharing_key(s); }), "GET",
       "/api/sharing/keys/mine", std::nullopt, Special::absent_on_404, false},
      {"lookup_sharing_key", optional_record<records::PublicKey>([](auto& s, auto) {
         // Covers query escaping: + becomes %2B, since a bare plus is often read as a space, @
         // becomes %40, and ë becomes %C3%AB, one escape for each of its two UTF-8 bytes. The
         // characters . - _ ~ are unreserved and stay as they are.
         return lookup_sharing_key(s, "ann+1@zoë.example-_~");
       }),
       "GET", "/api/sharing/keys/lookup?email=ann%2B1%40zo%C3%AB.example-_~", std::nullopt,
       Special::absent_on_404, false},
      {"publish_sharing_key",
       record<records::PublicKey>([](auto& s, auto) { return publish_sharing_key(s, "x25519", "ed25519"); }),
       "PUT", "/api/sharing/keys", R"({"x25519PublicKey":"x25519","ed25519PublicKey":"ed25519"})",
       Special::none, false},
      {"put_key_material", record<records::KeyMaterial>([](auto& s, auto) {
         // The missing identity key is sent as "wrappedX25519Sk":null. Leaving the key out would
         // be a different body, unlike the optional fields of the grant requests above.
         return put_key_material(s, key_material_without_identity());
       }),
       "PUT", "/api/account/key-material",
       R"({"schemeVersion":3,"kdfAlgorithm":1,"kdfMemLimit":67108864,"kdfOpsLimit":3,"saltPw":"c2FsdA==",)"
       R"("wrappedDekPw":"cHc=","saltRk":"cms=","wrappedDekRk":"d3Jr","wrappedX25519Sk":null})",
       Special::none, false},
      {"get_resource_key", optional_record<records::ResourceKey>([project_kind](auto& s, auto i) {
         // A 404 here means no record at all, whereas the epoch list and the keyring below turn it
         // into a record with nothing in it.
         return get_resource_key(s, i, project_kind);
       }),
       "GET", "/api/sharing/resource-keys/" + k_share_id + "?kind=Project", std::nullopt,
       Special::absent_on_404},
      {"list_resource_key_epochs", record<records::ResourceKeyEpochs>([task_kind](auto& s, auto i) {
         return list_resource_key_epochs(s, i, task_kind);
       }),
       "GET", "/api/sharing/resource-keys/" + k_share_id + "/epochs?kind=Task", std::nullopt,
       Special::empty_on_404},
      {"get_epoch_keyring", record<records::EpochKeyring>([project_kind](auto& s, auto i) {
         return get_epoch_keyring(s, i, project_kind);
       }),
       "GET", k_resource + "/epoch-keys?kind=Project", std::nullopt, Special::empty_on_404},
      {"put_task_key", nothing([](auto& s, auto i) { return put_task_key(s, i, "wrapped", 0); }), "PUT",
       k_share_task + "/key", R"({"wrappedRkDek":"wrapped","keyEpoch":0})"},
      {"put_project_key", nothing([](auto& s, auto i) { return put_project_key(s, i, "wrapped", 7); }), "PUT",
       "/api/sharing/projects/" + k_share_id + "/key", R"({"wrappedRkDek":"wrapped","keyEpoch":7})"},
      {"advance_resource_epoch", nothing([](auto& s, auto i) {
         // The kind is passed on as given, so lower-case "task" stays lower case in the body. The
         // three empty lists are written as [], but the std::nullopt at the end adds no key.
         return advance_resource_epoch(s, i,
                                       AdvanceEpochRequest{"task", "owner", 2, {}, {}, {}, std::nullopt});
       }),
       "POST", k_resource + "/advance-epoch",
       R"({"resourceKind":"task","ownerWrappedRkDek":"owner","keyEpoch":2,"remainingMembers":[],"seriesBlobs":[],)"
       R"("labelProjections":[]})"},
      {"list_resource_key_wraps",
       record<records::ResourceKeyWrapList>([](auto& s, auto i) { return list_resource_key_wraps(s, i); }),
       "GET", k_resource + "/wraps"},
      {"put_resource_wraps", nothing([](auto& s, auto i) {
         // The braces open the request, its item list and one item, in that order. Parent epoch 1
         // and child epoch 2 differ so that a mix-up between them shows.
         return put_resource_wraps(s, i, PutResourceWrapsRequest{{{"child", "wrapped", 1, 2}}});
       }),
       "PUT", k_resource + "/wraps",
       R"({"items":[{"childResourceId":"child","wrappedChildKey":"wrapped","parentKeyEpoch":1,"childKeyEpoch":2}]})"},
      {"list_series_blobs",
       record<records::SeriesBlobList>([](auto& s, auto i) { return list_series_blobs(s, i); }), "GET",
       "/api/sharing/series/" + k_share_id + "/blobs", std::nullopt, Special::empty_on_404},
      {"put_series_blob", nothing([](auto& s, auto i) {
         // The series id comes from the row id and goes into the path; "res" is a separate
         // resource id that belongs in the body.
         return put_series_blob(s, i, PutSeriesBlobRequest{3, "res", "blob"});
       }),
       "PUT", "/api/sharing/series/" + k_share_id + "/blobs",
       R"({"keyEpoch":3,"resourceId":"res","encryptedContent":"blob"})"},
      {"rekey_project", nothing([](auto& s, auto i) {
         // An absent task key prefix is written as null here, not omitted, and the empty section
         // list as [].
         return rekey_project(s, i, RekeyProjectRequest{"name", {}, std::nullopt});
       }),
       "POST", "/api/projects/" + k_share_id + "/rekey",
       R"({"encryptedContent":"name","encryptedSections":[],"encryptedTaskKeyPrefix":null})"},
      {"get_project_leaf_plan",
       record<records::ProjectLeafPlan>([](auto& s, auto i) { return get_project_leaf_plan(s, i); }), "GET",
       k_share_task + "/project-leaf-plan"},
      {"rotate_project_leaf", nothing([](auto& s, auto i) {
         // Fields are assigned by name, which leaves the two lists empty; they are still expected
         // as "directMemberKeys":[] and "seriesBlobs":[].
         RotateProjectLeafRequest r;
         r.project_id = "p";
         r.wrapped_child_key = "child";
         r.parent_key_epoch = 1;
         r.child_key_epoch = 2;
         r.operation_id = "op";
         // The snapshot becomes a nested object, and the expected one holds the content version
         // alone.
         r.snapshot.content_version = 4;
         return rotate_project_leaf(s, i, r);
       }),
       "POST", k_share_task + "/rotate-project-leaf",
       R"({"projectId":"p","wrappedChildKey":"child","parentKeyEpoch":1,"childKeyEpoch":2,"directMemberKeys":[],)"
       R"("seriesBlobs":[],"operationId":"op","snapshot":{"contentVersion":4}})"},
      {"create_share_link", record<records::ShareLinkCreated>([](auto& s, auto i) {
         // The empty third value leaves no key, while the 0 after it must be sent as "maxViews":0.
         // Zero and absent are therefore distinct in this request.
         return create_share_link(s, i, CreateShareLinkRequest{"frag", 1, std::nullopt, 0});
       }),
       "POST", k_share_task + "/links", R"({"wrappedRkFragment":"frag","keyEpoch":1,"maxViews":0})"},
      {"list_share_links",
       record<records::ShareLinkList>([](auto& s, auto i) { return list_share_links(s, i); }), "GET",
       k_share_task + "/links"},
      {"delete_share_link", nothing([](auto& s, auto i) { return delete_share_link(s, i); }), "DELETE",
       "/api/sharing/links/" + k_share_id},
      {"create_share_invite", record<records::InviteCreated>([](auto& s, auto i) {
         // As with the role change, unequal flags reveal a swap; the trailing empty value is not
         // sent.
         return create_share_invite(s, i, CreateShareInviteRequest{"i@x", false, true, std::nullopt});
       }),
       "POST", k_share_task + "/invites", R"({"inviteeEmail":"i@x","canWrite":false,"canComment":true})"},
      {"claim_share_invite",
       optional_record<records::InviteClaimed>([](auto& s, auto i) { return claim_share_invite(s, i); }),
       "POST", "/api/sharing/invites/" + k_share_id + "/claim", std::nullopt, Special::absent_on_404},
      {"list_claimed_share_invites",
       record<records::ClaimedInviteList>([](auto& s, auto) { return list_claimed_share_invites(s); }), "GET",
       "/api/sharing/invites/claimed", std::nullopt, Special::none, false},
      {"seal_share_invite", nothing([](auto& s, auto i) {
         // Four of the five values are strings, so their order is checked only by the distinct
         // texts: rk, role, pk, then epoch 1, then mpk.
         return seal_share_invite(s, i, SealShareInviteRequest{"rk", "role", "pk", 1, "mpk"});
       }),
       "POST", "/api/sharing/invites/" + k_share_id + "/seal",
       R"({"sealedRk":"rk","sealedRole":"role","roleSignerPublicKeyId":"pk","keyEpoch":1,"memberPublicKeyId":"mpk"})"},
  };
}

// The variable exists so that register_rows runs during static initialisation. Nothing reads it,
// hence the attribute that keeps the compiler from warning.
[[maybe_unused]] const bool k_sharing_rows_registered = register_rows(&sharing_rows);

// Builds its own copy of the rows, so it does not depend on what the registration above did with
// them.
TEST(SharingEndpoints, EveryOperationAsTheTableSays) {
  const auto rows = sharing_rows();
  expect_endpoint_table(k_sharing_endpoints, rows);
}

// The 404 answers that stand for "nothing there" give records with nothing in
// them, not the sample the server would otherwise send.
TEST(SharingEndpoints, A404IsAnEmptyKeyringOrBlobList) {
  // Locals are destroyed in reverse order, so the session goes before the timing and the server it
  // was set up with. Keep this order of declarations.
  LoopbackServer server(in_order({reply(404, "gone")}));
  FakeRetryTiming timing;
  FakeTokenSession session(test_client(server.base_url(), timing));
  auto keyring = get_epoch_keyring(session, "r1", "Task");
  // A 404 must count as success here. The assertion also ends the test before the result is
  // dereferenced when the call has failed.
  ASSERT_TRUE(keyring);
  EXPECT_TRUE(keyring->keys.empty());
  // The epoch must be absent rather than 0, because 0 is a valid epoch, as the put_task_key row
  // shows.
  EXPECT_EQ(keyring->current_epoch, std::nullopt);
  auto blobs = list_series_blobs(session, "s1");
  ASSERT_TRUE(blobs);
  EXPECT_TRUE(blobs->blobs.empty());
  auto members = list_resource_members(session, "r1", "Project");
  ASSERT_TRUE(members);
  EXPECT_TRUE(members->members.empty());
}

// The id holds characters that would change the meaning of a URL: a slash starts a new segment, a
// question mark the query, and a hash the fragment. Unescaped, the delete could reach another
// path.
TEST(SharingEndpoints, PathValuesStayInsideTheirSegment) {
  LoopbackServer server(in_order({reply(200, "{}")}));
  FakeRetryTiming timing;
  FakeTokenSession session(test_client(server.base_url(), timing));
  ASSERT_TRUE(delete_share_link(session, "a/../b?c#d&e"));
  // Stops the test before the index below if no request arrived, and fails if there was more than
  // one.
  ASSERT_EQ(server.requests().size(), 1u);
  // The target is compared in its escaped form: / gives %2F, ? gives %3F, # gives %23 and & gives
  // %26. The dots stay, which is harmless to the path once the slashes around them are escaped.
  EXPECT_EQ(server.requests()[0].target, "/api/sharing/links/a%2F..%2Fb%3Fc%23d%26e");
}

}  // namespace
}  // namespace korvella::endpoints
